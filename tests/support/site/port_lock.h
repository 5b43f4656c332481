// An exclusive lock on a fixed port of this machine, held for the life of
// the object. Test programs that serve on the same fixed port (the trusted
// site origin) take it before they bind, so that a second program waits for
// the first instead of failing to bind or, worse, talking to the wrong one.
#pragma once

#include <cstdint>
#include <string>

namespace mervak::test {

class PortLock {
public:
    // Blocks until the lock of `port` is free.
    explicit PortLock(std::uint16_t port);
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // "/tmp/mervak-test-site-<port>.lock"
    static std::string path_for(std::uint16_t port);

private:
    int fd_ = -1;
};

}  // namespace mervak::test
