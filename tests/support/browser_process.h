// A browser program (the launcher or the web engine's own MiniBrowser) run as
// a process of its own with a throw-away profile: its home and XDG folders in
// a fresh temporary folder, in a process group of its own so that it ends
// together with the web processes it started.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <spawn.h>

#include "tests/support/home_environment.h"
#include "tests/support/site/test_site.h"
#include "tests/support/spawned_launcher.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace mervak::bench {

inline constexpr const char* kMiniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

// A fresh home with the launcher's settings file pointing at `server`.
class Profile {
public:
    explicit Profile(const std::string& server) {
        test::write_launcher_settings(home_.path(), server);
        std::filesystem::create_directories(home_.path() / ".local" / "share");
        std::filesystem::create_directories(home_.path() / ".cache");
    }
    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path downloads() const { return home_.path() / "indirilenler"; }

    // The caller's environment with the home and XDG folders of this profile.
    std::vector<std::string> environment() const { return test::home_environment(home()); }

private:
    test::TempDir home_;
};

// A process started in a group of its own; the whole group is killed at the
// end of the scope.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& output) {
        std::vector<std::string> a = argv, e = env;
        std::vector<char*> argv_c, env_c;
        for (auto& s : a) argv_c.push_back(s.data());
        for (auto& s : e) env_c.push_back(s.data());
        argv_c.push_back(nullptr);
        env_c.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&pid_, a[0].c_str(), &actions, &attributes, argv_c.data(), env_c.data()) != 0) {
            pid_ = -1;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() { stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // Waits for the process to end by itself; its exit code, or nothing.
    std::optional<int> wait(std::chrono::seconds limit) {
        std::optional<int> code;
        test::wait_until(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    pid_ = -1;
                }
                return code.has_value();
            },
            limit);
        return code;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // The web processes are in the same group; let them go before the
        // next round starts.
        test::wait_until([&] { return ::kill(-pid_, 0) != 0; }, std::chrono::seconds(5));
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The process and every process below it.
inline std::vector<pid_t> process_tree(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents.emplace_back(static_cast<pid_t>(std::stol(name)), parent);
    }
    std::vector<pid_t> tree = {root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, parent] : parents) {
            if (parent == tree[i]) tree.push_back(pid);
        }
    }
    return tree;
}

// A "Name:   value kB" field of a /proc file, in KiB; 0 when missing.
inline std::uint64_t proc_kib(pid_t pid, const std::string& file, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoull(line.substr(field.size() + 1));
        }
    }
    return 0;
}

inline std::string process_name(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Proportional set size of the process and all below it, in KiB.
inline std::uint64_t tree_pss_kib(pid_t root, std::string* detail = nullptr) {
    std::uint64_t total = 0;
    for (pid_t pid : process_tree(root)) {
        const auto pss = proc_kib(pid, "smaps_rollup", "Pss");
        total += pss;
        if (detail != nullptr) {
            *detail += process_name(pid) + "=" + std::to_string(pss / 1024) + "MiB ";
        }
    }
    return total;
}

inline std::size_t loads_of(const test::TestSite& site, const std::string& path) {
    std::size_t count = 0;
    for (const auto& load : site.page_loads()) {
        if (load.path == path) ++count;
    }
    return count;
}

// Waits for a new report of the page `path` having loaded (the site's pages
// report their load event); false when none arrives within the limit.
inline bool wait_for_load(const test::TestSite& site, const std::string& path, std::size_t seen_before,
                          std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (loads_of(site, path) > seen_before) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

}  // namespace mervak::bench
