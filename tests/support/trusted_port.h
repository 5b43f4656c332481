// The test site's trusted origin, 127.0.0.1:8099, is the one fixed port of
// the tests; every other server lets the system choose (port 0). A server
// that listens on the trusted port, on any address, first takes its lock
// (port_lock.h), shared by every test program of the machine, and keeps it
// while it serves, so programs started at the same time, by one ctest run or
// by several, take turns instead of failing to bind.
#pragma once

#include <cstdint>

#include "tests/support/port_lock.h"

namespace mervak::test {

inline constexpr std::uint16_t kTrustedPort = 8099;

}  // namespace mervak::test
