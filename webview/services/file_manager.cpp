/*
 * Shows a path in the desktop's file manager. The path is made absolute and normalized, then
 * turned into a file URI and sent to ShowItems on the session bus. If that call fails, the
 * containing folder goes to its default handler. Each failure comes back as text.
 */
#include "webview/services/file_manager.h"

#include <system_error>

#include <gio/gio.h>

namespace mervak::webview {
namespace {

// One name serves as both bus name and interface name in the ShowItems call.
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// Frees the error; a null error yields "unknown error".
std::string take_error(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// Returns nothing when GLib cannot turn the path into a file URI.
std::optional<std::string> file_uri(const std::filesystem::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        return std::nullopt;
    }
    std::string text = uri;
    g_free(uri);
    return text;
}

// False when there is no session bus or the call fails; -1 gives the call the default time-out.
// The empty second argument is the startup id.
bool show_items(const std::string& uri) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        return false;
    }
    const char* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(bus, kFileManagerName, kFileManagerPath, kFileManagerName,
                                                  "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr) {
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

std::optional<std::string> reveal_in_file_manager(const std::filesystem::path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec || !std::filesystem::exists(absolute, ec)) {
        return "path does not exist: " + path.string();
    }
    if (!absolute.has_filename() && absolute.has_relative_path()) {
        absolute = absolute.parent_path();  // "/a/b/" names the folder "/a/b"
    }
    const auto uri = file_uri(absolute);
    if (!uri) {
        return "path cannot be shown: " + path.string();
    }
    if (show_items(*uri)) {
        return std::nullopt;
    }
    // Example: "/a/b.txt" opens "/a"; the root "/" has no relative part and opens itself.
    const auto folder = absolute.has_relative_path() ? absolute.parent_path() : absolute;
    const auto folder_uri = file_uri(folder);
    if (!folder_uri) {
        return "path cannot be shown: " + folder.string();
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(folder_uri->c_str(), nullptr, &error)) {
        return take_error(error);
    }
    return std::nullopt;
}

}  // namespace mervak::webview
