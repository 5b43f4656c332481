// Runs the current test case once more in a child process with the ids of
// the user "nobody" and a home of its own: the session's home is closed to
// other users, and the launcher keeps its engine's state there. Permission
// bits do not stop root, so a case about what a user may not do runs there
// when the tests run as root.
#pragma once

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <grp.h>
#include <gtest/gtest.h>

#include "tests/support/home_environment.h"
#include "tests/support/temp_dir.h"

namespace mervak::test {

// Whether the case passed in the child; its output goes to this process's.
// Only async-signal-safe calls run between fork and exec: this process has
// threads of its own (engines, servers).
inline bool run_current_case_as_nobody() {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        ADD_FAILURE() << "the system has no user \"nobody\"";
        return false;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char* argv[] = {self.data(), filter.data(), nullptr};
    const TempDir home;
    if (::chown(home.path().c_str(), uid, gid) != 0) {
        ADD_FAILURE() << "the child's home cannot be given to \"nobody\"";
        return false;
    }
    std::vector<std::string> vars = home_environment(home.path());
    std::vector<char*> env;
    for (auto& var : vars) env.push_back(var.data());
    env.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child keeps none of this process's sockets and files open.
        ::close_range(3, ~0U, 0);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            ::_exit(126);
        }
        ::execve(argv[0], argv, env.data());
        ::_exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 126) << "the child could not take the ids of \"nobody\"";
    EXPECT_NE(WEXITSTATUS(status), 127) << "the child could not start " << self;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace mervak::test
