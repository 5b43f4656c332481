#include "platform/paths.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

// Every lookup reads the environment afresh. GLib keeps its answers for the
// life of the process, which a process that changes HOME or XDG_* (a test,
// above all) cannot use.

namespace mervak::platform {
namespace {

// An XDG base folder: the variable when it holds an absolute path, else the
// given folder under the home folder, else ".".
std::filesystem::path base_dir(const char* variable, const char* under_home) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    if (const auto home = home_dir()) {
        return *home / under_home;
    }
    return ".";
}

// One value of user-dirs.dirs: "$HOME/Downloads" or "/absolute/path", in
// double quotes, with backslash escapes.
std::optional<std::filesystem::path> user_dir_value(std::string_view quoted,
                                                    const std::filesystem::path& home) {
    if (quoted.size() < 2 || quoted.front() != '"') return std::nullopt;
    std::string value;
    for (std::size_t i = 1; i < quoted.size(); ++i) {
        if (quoted[i] == '"') break;
        if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
        value += quoted[i];
    }
    if (value.starts_with("$HOME")) {
        std::string rest = value.substr(5);
        if (!rest.empty() && rest.front() != '/') return std::nullopt;
        while (rest.starts_with('/')) rest.erase(0, 1);
        return rest.empty() ? home : home / rest;
    }
    if (value.starts_with('/')) return std::filesystem::path(value);
    return std::nullopt;
}

}  // namespace

std::filesystem::path user_config_dir() {
    return base_dir("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path user_data_dir() {
    return base_dir("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path user_cache_dir() {
    return base_dir("XDG_CACHE_HOME", ".cache");
}

std::optional<std::filesystem::path> user_downloads_dir() {
    const auto home = home_dir();
    if (!home) return std::nullopt;
    std::ifstream file(user_config_dir() / "user-dirs.dirs");
    std::optional<std::filesystem::path> found;
    for (std::string line; std::getline(file, line);) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::string_view entry(line);
        entry.remove_prefix(start);
        if (entry.starts_with("XDG_DOWNLOAD_DIR=")) {
            found = user_dir_value(entry.substr(17), *home);
        }
    }
    return found;
}

std::optional<std::filesystem::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return std::filesystem::path(home);
    }
    std::vector<char> buf(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && *result->pw_dir != '\0') {
        return std::filesystem::path(result->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::string> system_host_name() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) {
        return std::nullopt;
    }
    return std::string(buf);
}

}  // namespace mervak::platform
