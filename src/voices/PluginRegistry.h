#pragma once
// The registered voice plug-ins, each under the engine id of its first voice.

#include <filesystem>
#include <vector>

#include "WideText.h"

class VoicePlugin;

class PluginRegistry {
public:
    struct Entry {
        WideText engineId;
        VoicePlugin* plugin = nullptr;
    };

    /// The process-wide registry, filled once while the converter is built; never emptied.
    static PluginRegistry& Global();

    PluginRegistry() = default;
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    /// Loads a plug-in library with dlopen and registers its object. False (and nothing
    /// registered) when the file cannot be loaded, lacks the ParlavoxCreateVoicePlugin export,
    /// hands out no object or offers no voice. Loading thread only, before speaking starts.
    bool LoadVoicePlugin(const std::filesystem::path& file);

    /// Loads every file directly inside folder whose extension is exactly ".plugin" (case
    /// matters; no subfolders), in the order the listing yields them. A missing folder loads
    /// nothing. Returns the number registered. Loading thread only, before speaking starts.
    size_t LoadPluginFolder(const std::filesystem::path& folder);

    /// Registers an object living in the process (tests give the scheduler a fake engine this
    /// way), under the same rules as a loaded one. False when it offers no voice. The object
    /// must outlive the registry. Loading thread only, before speaking starts.
    bool Register(VoicePlugin* plugin);

    /// The entries in registration order. Read without a lock by any thread once loading is over.
    const std::vector<Entry>& Entries() const { return m_entries; }

    /// The first plug-in registered under the engine id, or null.
    VoicePlugin* Find(const WideText& engineId) const;

private:
    std::vector<Entry> m_entries;
};
