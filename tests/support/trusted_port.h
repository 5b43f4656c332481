// The test site's trusted origin, 127.0.0.1:8099, is the one fixed port of
// the tests; every other server lets the system choose (port 0). A program
// that listens on the trusted port, on any address, first takes one lock
// shared by every test program of the machine and keeps it until it exits,
// so programs started at the same time, by one ctest run or by several,
// take turns instead of failing to bind.
#pragma once

#include <cstdint>
#include <exception>

#include "tests/support/port_lock.h"

namespace mervak::test {

inline constexpr std::uint16_t kTrustedPort = 8099;

// Blocks until this process holds the trusted port's lock, the same lock the
// test site takes (port_lock.h); later calls return at once, and the lock is
// kept until the process exits.
inline bool hold_trusted_port() {
    static const bool held = [] {
        try {
            static PortLock* const lock = new PortLock(kTrustedPort);  // never released
            return lock != nullptr;
        } catch (const std::exception&) {
            return false;
        }
    }();
    return held;
}

}  // namespace mervak::test
