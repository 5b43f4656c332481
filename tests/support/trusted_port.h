// The test site's trusted origin, 127.0.0.1:8099, is the one fixed port of
// the tests; every other server lets the system choose (port 0). A program
// that listens on the trusted port, on any address, first takes one lock
// shared by every test program of the machine and keeps it until it exits,
// so programs started at the same time, by one ctest run or by several,
// take turns instead of failing to bind.
#pragma once

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mervak::test {

inline constexpr std::uint16_t kTrustedPort = 8099;

// Blocks until this process holds the trusted port's lock; later calls
// return at once. The descriptor is closed on exec, so the browser's and
// other child processes never keep the lock after the test has gone.
inline bool hold_trusted_port() {
    static const bool held = [] {
        const int fd = ::open("/tmp/mervak-test-port-8099.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            return false;
        }
        (void)::fchmod(fd, 0666);
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        return true;
    }();
    return held;
}

}  // namespace mervak::test
