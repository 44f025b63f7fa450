/*
 * Finds whether a session bus is present and shows a file in the file manager. ShowInFileManager
 * first asks, through AskFileManager, for the FileManager1 ShowItems D-Bus call with the file's
 * URI. Only when that fails does it open the file's folder with the default application.
 * HasSessionBus gates the D-Bus attempt, so no bus connection is tried where none is found.
 */
#include "DesktopServices.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>

#include "Finally.h"

namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
/// A file manager starts on the call if it must; longer than that the window does not wait.
constexpr int kShowItemsTimeoutMs = 3000;

// True only when the call got a reply. Each failing step frees its error and gives false.
bool AskFileManager(const wxString& path)
{
    if (!HasSessionBus()) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // The bus reference is released on every return below.
    const Finally unref([bus] { g_object_unref(bus); });
    GFile* file = g_file_new_for_path(path.utf8_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    const Finally freeUri([uri] { g_free(uri); });
    // ShowItems takes a null-terminated array of URIs, here a single one, and a second string,
    // passed empty.
    const char* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(bus, kFileManagerName, kFileManagerPath, kFileManagerName,
                                                  "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

} // namespace

bool HasSessionBus()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A non-empty bus address in the environment is enough.
    if (address != nullptr && *address != '\0') return true;
    // The bus a user session keeps in the runtime folder, found without the variable.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // The runtime folder must be an absolute path holding "bus". The existence check reports
    // through ec, so a failing check gives false instead of throwing.
    return runtime != nullptr && *runtime == '/' && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

bool ShowInFileManager(const wxString& path)
{
    if (AskFileManager(path)) return true;
    // wxLogNull silences wx's error messages while launching; the caller reports the failure.
    wxLogNull quiet;
    return wxLaunchDefaultApplication(wxFileName(path).GetPath());
}
