// Folders that refuse writes even to root. Permission bits do not stop root,
// so a case about a folder the user may not write runs as root once more in
// a child process with a mount namespace of its own, where the folder is
// bound read-only onto itself. The child stays root: it reaches the test
// program wherever the build lies, and its mounts reach no other process.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <sched.h>

extern char** environ;

namespace mervak::test {

// Set in the environment of the child that runs a case in private mounts.
inline constexpr const char* kPrivateMountsVariable = "MERVAK_TEST_PRIVATE_MOUNTS";

// Whether this process is that child.
inline bool in_private_mounts() {
    return std::getenv(kPrivateMountsVariable) != nullptr;
}

// Runs the current test case once more in a child process with a mount
// namespace of its own; whether the case passed there, or nothing when the
// system gives this process no namespace (the child then ran nothing). The
// child's output goes to this process's.
inline std::optional<bool> run_current_case_in_private_mounts() {
    constexpr int kNoNamespace = 125;
    constexpr int kNotStarted = 127;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::string mark = std::string(kPrivateMountsVariable) + "=1";
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.push_back(*e);
    }
    env.push_back(mark.data());
    env.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    // Only async-signal-safe calls run between fork and exec: this process
    // has threads of its own (engines, servers).
    const pid_t child = ::fork();
    if (child == 0) {
        // The child keeps none of this process's sockets and files open.
        ::close_range(3, ~0U, 0);
        // Private, so that no mount of the child's spreads back to the
        // namespace it was copied from.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(kNoNamespace);
        }
        ::execve(argv[0], argv, env.data());
        ::_exit(kNotStarted);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << "the child ended by signal " << WTERMSIG(status);
        return false;
    }
    if (WEXITSTATUS(status) == kNoNamespace) {
        return std::nullopt;
    }
    EXPECT_NE(WEXITSTATUS(status), kNotStarted) << "the child could not start " << self;
    return WEXITSTATUS(status) == 0;
}

// Binds `folder` read-only onto itself, in this process's mount namespace;
// the system's text of a failure.
inline std::optional<std::string> bind_read_only(const std::filesystem::path& folder) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return std::strerror(errno);
    }
    if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        const int error = errno;
        ::umount2(folder.c_str(), MNT_DETACH);
        return std::strerror(error);
    }
    return std::nullopt;
}

// Undoes bind_read_only: the folder is writable again at once.
inline void unbind(const std::filesystem::path& folder) {
    ::umount2(folder.c_str(), MNT_DETACH);
}

}  // namespace mervak::test
