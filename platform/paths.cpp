#include "platform/paths.h"

#include <glib.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace mervak::platform {

std::filesystem::path user_config_dir() {
    g_reload_user_special_dirs_cache();
    return g_get_user_config_dir();
}

std::filesystem::path user_data_dir() { return g_get_user_data_dir(); }

std::filesystem::path user_cache_dir() { return g_get_user_cache_dir(); }

std::optional<std::filesystem::path> user_downloads_dir() {
    g_reload_user_special_dirs_cache();
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (dir == nullptr || *dir == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(dir);
}

std::optional<std::filesystem::path> home_dir() {
    const char* dir = g_get_home_dir();
    if (dir == nullptr || *dir == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(dir);
}

std::optional<std::string> system_host_name() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) {
        return std::nullopt;
    }
    return std::string(buf);
}

}  // namespace mervak::platform
