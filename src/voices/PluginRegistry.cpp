#include "PluginRegistry.h"

#include <dlfcn.h>

#include "VoicePlugin.h"

PluginRegistry& PluginRegistry::Global()
{
    static PluginRegistry registry;
    return registry;
}

bool PluginRegistry::LoadVoicePlugin(const std::filesystem::path& file)
{
    // An absolute path, so dlopen never searches the library path for a bare name.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) return false;
    void* library = ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    auto create = reinterpret_cast<CreateVoicePluginFunction>(::dlsym(library, "ParlavoxCreateVoicePlugin"));
    VoicePlugin* plugin = nullptr;
    if (create) {
        try {
            plugin = create();
        } catch (...) {
            plugin = nullptr;
        }
    }
    if (!plugin) {
        ::dlclose(library);
        return false;
    }
    // From here the library stays loaded even when the object is refused: the object may
    // still be referenced by the library's own state, and it is never deleted.
    return Register(plugin);
}

size_t PluginRegistry::LoadPluginFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return 0;
    size_t loaded = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".plugin" && LoadVoicePlugin(it->path())) ++loaded;
    }
    return loaded;
}

bool PluginRegistry::Register(VoicePlugin* plugin)
{
    if (!plugin) return false;
    std::vector<VoiceDescriptor> voices;
    try {
        voices = plugin->ListVoices();
    } catch (...) {
        return false;
    }
    if (voices.empty()) return false;
    m_entries.push_back({voices.front().engineId, plugin});
    return true;
}

VoicePlugin* PluginRegistry::Find(const WideText& engineId) const
{
    for (const Entry& entry : m_entries) {
        if (entry.engineId == engineId) return entry.plugin;
    }
    return nullptr;
}
