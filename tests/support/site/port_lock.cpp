#include "tests/support/site/port_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace mervak::test {

PortLock::PortLock(std::uint16_t port) {
    const std::string path = path_for(port);
    // Close-on-exec: a launcher started by the test must not inherit the lock
    // and keep the port "taken" after the test has ended. Read-only: a lock
    // file another user created still opens.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        throw std::runtime_error("test site: cannot open " + path + ": " + std::strerror(errno));
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        return;
    }
    // Said once, so that a test that seems to hang tells why.
    std::fprintf(stderr, "test site: port %u is used by another test program; waiting for it (%s)\n",
                 static_cast<unsigned>(port), path.c_str());
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(fd_);
            throw std::runtime_error("test site: cannot lock " + path + ": " + std::strerror(error));
        }
    }
}

PortLock::~PortLock() {
    // Closing the last descriptor of the open file releases the lock.
    ::close(fd_);
}

std::string PortLock::path_for(std::uint16_t port) {
    return "/tmp/mervak-test-site-" + std::to_string(port) + ".lock";
}

}  // namespace mervak::test
