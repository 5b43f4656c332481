// The environment of a program started with a home of its own: the caller's
// environment without its home, XDG folders, APPDATA and MERVAK_LOG, then
// those of `home`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace mervak::test {

// `data_home` replaces the XDG data home (the web view's data folder).
inline std::vector<std::string> home_environment(
    const std::filesystem::path& home, std::optional<std::filesystem::path> data_home = std::nullopt) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "HOME" && !name.starts_with("XDG_") && name != "APPDATA" && name != "MERVAK_LOG") {
            env.push_back(entry);
        }
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_DATA_HOME=" + data_home.value_or(home / ".local/share").string());
    env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    env.push_back("NO_AT_BRIDGE=1");
    return env;
}

}  // namespace mervak::test
