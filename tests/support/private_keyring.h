// A keyring that a test may lock. Locking the keyring of the test session
// would disturb every other case on it, so such a case runs again in a child
// process with a session of its own: its own bus and gnome-keyring in a
// throw-away home. The bus's services (the keyring's unlock prompt among
// them) see no display, so an unlock is dismissed at once instead of waiting
// for a user; the test process itself keeps the display for its windows.
//
//   TEST(Suite, Case) {
//       if (!test::in_private_keyring()) {
//           EXPECT_EQ(test::rerun_in_private_keyring(), 0);
//           return;
//       }
//       ... ASSERT_TRUE(test::lock_keyring()); ...
//   }
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace mervak::test {

inline constexpr const char* kPrivateKeyringVariable = "MERVAK_PRIVATE_KEYRING";

// Whether this process is the child that rerun_in_private_keyring started.
inline bool in_private_keyring() {
    return std::getenv(kPrivateKeyringVariable) != nullptr;
}

// Runs the current test case alone in the child; its exit status (0 when it
// passed). The child's output goes to standard error.
inline int rerun_in_private_keyring() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string command =
        std::string("MERVAK_DISPLAY=\"${DISPLAY:-}\" ") + kPrivateKeyringVariable +
        "=1 env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- sh -c '"
        "export HOME=\"$(mktemp -d)\" && export XDG_DATA_HOME=\"$HOME/data\" "
        "XDG_RUNTIME_DIR=\"$HOME/run\" XDG_CONFIG_HOME=\"$HOME/config\" XDG_CACHE_HOME=\"$HOME/cache\" && "
        "mkdir -m 700 \"$XDG_DATA_HOME\" \"$XDG_RUNTIME_DIR\" \"$XDG_CONFIG_HOME\" \"$XDG_CACHE_HOME\" && "
        "eval \"$(printf private | gnome-keyring-daemon --daemonize --unlock --components=secrets)\" && "
        "if [ -n \"$MERVAK_DISPLAY\" ]; then export DISPLAY=\"$MERVAK_DISPLAY\"; fi && "
        "\"$0\" --gtest_filter=\"$1\"; status=$?; rm -rf \"$HOME\"; exit $status' " +
        self + " " + filter + " >&2";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Locks the default collection, as the desktop does when the screen locks.
inline bool lock_keyring() {
    return std::system(
               "gdbus call --session --dest org.freedesktop.secrets --object-path "
               "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock "
               "\"['/org/freedesktop/secrets/collection/login']\" >/dev/null") == 0;
}

}  // namespace mervak::test
