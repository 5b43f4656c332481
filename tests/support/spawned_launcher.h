// The built launcher as the desktop starts it: a process of its own with a
// throw-away home (HOME and the XDG folders under one temporary folder),
// ended at the end of the scope. The settings file of that home is written
// before the start, so the launcher opens on the server a test chooses.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>
#include <spawn.h>

#include "tests/support/home_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace mervak::test {

// The config folder of the launcher under `home` ("<home>/.config/MERVAK").
inline std::filesystem::path launcher_config_dir(const std::filesystem::path& home) {
    return home / ".config" / "MERVAK";
}

// Writes the settings file "ayarlar.json" of `home` for `server`, with the
// download folder "<home>/indirilenler".
inline void write_launcher_settings(const std::filesystem::path& home, const std::string& server) {
    const auto dir = launcher_config_dir(home);
    std::filesystem::create_directories(dir);
    write_file(dir / "ayarlar.json", nlohmann::json({{"server", server},
                                                     {"download_dir", (home / "indirilenler").string()},
                                                     {"device_id", "0123456789abcdef0123456789abcdef"},
                                                     {"device_name", "test"},
                                                     {"upload_limit_kb", 0},
                                                     {"keep_seeding", true}})
                                         .dump());
}

// The launcher's log file under `home`.
inline std::string launcher_log(const std::filesystem::path& home) {
    return read_file(launcher_config_dir(home) / "gunluk.log");
}

class SpawnedLauncher {
public:
    // `data_home` replaces the XDG data home (the web view's data folder).
    // The process's standard error goes to "<home>/stderr.txt".
    SpawnedLauncher(const std::string& program, const std::filesystem::path& home,
                    const std::vector<std::string>& arguments = {},
                    std::optional<std::filesystem::path> data_home = std::nullopt) {
        std::vector<std::string> env = home_environment(home, data_home);
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv_c, env_c;
        for (auto& a : argv) argv_c.push_back(a.data());
        for (auto& e : env) env_c.push_back(e.data());
        argv_c.push_back(nullptr);
        env_c.push_back(nullptr);
        stderr_path_ = home / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv_c.data(), env_c.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~SpawnedLauncher() {
        if (pid_ > 0 && !exit_code_) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    SpawnedLauncher(const SpawnedLauncher&) = delete;
    SpawnedLauncher& operator=(const SpawnedLauncher&) = delete;

    pid_t pid() const { return pid_; }

    // The exit code, once the process has ended within `limit`.
    std::optional<int> wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        wait_until(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                }
                return exit_code_.has_value();
            },
            limit);
        return exit_code_;
    }
    bool running() const { return pid_ > 0 && ::kill(pid_, 0) == 0 && !exit_code_; }
    std::string standard_error() const { return read_file(stderr_path_); }

private:
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
    std::filesystem::path stderr_path_;
};

}  // namespace mervak::test
