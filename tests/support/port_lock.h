// An exclusive lock on a fixed port of this machine, held for the life of
// the object. Test programs that serve on the same fixed port (the trusted
// site origin) take it before they bind, so that a second program waits for
// the first instead of failing to bind or, worse, talking to the wrong one.
//
// The lock is the machine's (flock on one file per port); inside one process
// it is counted, so a test that holds it twice (the test site and a page
// server on another address of the same port) does not wait for itself.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace mervak::test {

class PortLock {
public:
    // Blocks until the lock of `port` is free.
    explicit PortLock(std::uint16_t port) : port_(port) {
        std::lock_guard guard(holders_mutex());
        Holder& holder = holders()[port];
        if (holder.count++ == 0) {
            holder.fd = take(path_for(port), port);
        }
    }
    ~PortLock() {
        std::lock_guard guard(holders_mutex());
        Holder& holder = holders()[port_];
        if (--holder.count == 0) {
            // Closing the last descriptor of the open file releases the lock.
            ::close(holder.fd);
            holder.fd = -1;
        }
    }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // "/tmp/mervak-test-site-<port>.lock"
    static std::string path_for(std::uint16_t port) {
        return "/tmp/mervak-test-site-" + std::to_string(port) + ".lock";
    }

private:
    struct Holder {
        int fd = -1;
        int count = 0;
    };
    static std::mutex& holders_mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::map<std::uint16_t, Holder>& holders() {
        static std::map<std::uint16_t, Holder> all;
        return all;
    }

    static int take(const std::string& path, std::uint16_t port) {
        // Close-on-exec: a launcher started by the test must not inherit the
        // lock and keep the port "taken" after the test has ended. Read-only:
        // a lock file another user created still opens.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            throw std::runtime_error("test site: cannot open " + path + ": " + std::strerror(errno));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return fd;
        }
        // Said once, so that a test that seems to hang tells why.
        std::fprintf(stderr, "test site: port %u is used by another test program; waiting for it (%s)\n",
                     static_cast<unsigned>(port), path.c_str());
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(fd);
                throw std::runtime_error("test site: cannot lock " + path + ": " + std::strerror(error));
            }
        }
        return fd;
    }

    std::uint16_t port_;
};

}  // namespace mervak::test
