// An exclusive lock on a fixed port of this machine, held for the life of
// the object. Test programs that serve on the same fixed port (the trusted
// site origin) take it before they bind, so that a second program waits for
// the first instead of failing to bind or, worse, talking to the wrong one.
//
// The lock is the machine's (flock on one file per port). Two locks of one
// port in one process wait for each other like two programs do, unless the
// second is taken as `Shared`: then it rides on a lock this process already
// holds, so a page server on another address of the port (127.0.0.2:8099)
// does not wait for the test site of its own test.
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
#include <sys/stat.h>
#include <unistd.h>

namespace mervak::test {

class PortLock {
public:
    enum class Mode { Exclusive, Shared };

    // Blocks until the lock of `port` is free (Shared: at once when this
    // process already holds it).
    explicit PortLock(std::uint16_t port, Mode mode = Mode::Exclusive) : port_(port) {
        if (mode == Mode::Shared) {
            std::lock_guard guard(holders_mutex());
            if (holders()[port] > 0) {
                riding_ = true;
                return;
            }
        }
        fd_ = take(path_for(port), port);
        std::lock_guard guard(holders_mutex());
        ++holders()[port];
    }
    ~PortLock() {
        if (riding_) return;
        {
            std::lock_guard guard(holders_mutex());
            --holders()[port_];
        }
        // Closing the descriptor releases the lock.
        ::close(fd_);
    }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // "/tmp/mervak-test-site-<port>.lock"
    static std::string path_for(std::uint16_t port) {
        return "/tmp/mervak-test-site-" + std::to_string(port) + ".lock";
    }

private:
    // How many locks of each port this process holds itself.
    static std::mutex& holders_mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::map<std::uint16_t, int>& holders() {
        static std::map<std::uint16_t, int> all;
        return all;
    }

    // The lock file lives in the shared temporary folder, where another
    // user may have put anything at its name first: it is opened without
    // following a link and without waiting on a FIFO, made only where
    // nothing is (O_EXCL), and taken only when it is a regular file,
    // whoever made it. Close-on-exec: a launcher started by the test must
    // not inherit the lock and keep the port "taken" after the test has
    // ended. Read-only: a lock file another user made still opens.
    static int open_lock_file(const std::string& path) {
        const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        for (;;) {
            int fd = ::open(path.c_str(), flags);
            if (fd >= 0 || errno != ENOENT) return fd;
            fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
            // EEXIST: another program made it first; open theirs.
            if (fd >= 0 || errno != EEXIST) return fd;
        }
    }

    [[noreturn]] static void refuse(const std::string& path, const std::string& why) {
        throw std::runtime_error("test site: the port's lock file " + path + " " + why +
                                 "; remove it and start again");
    }

    static int take(const std::string& path, std::uint16_t port) {
        const int fd = open_lock_file(path);
        if (fd < 0) {
            const int error = errno;
            if (error == ELOOP) refuse(path, "is a symbolic link");
            refuse(path, std::string("cannot be opened (") + std::strerror(error) + ")");
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            refuse(path, "is not a regular file");
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return fd;
        }
        // Said once, so that a test or a run command that seems to hang
        // tells why.
        std::fprintf(stderr,
                     "test site: port %u is taken by another test site (a test program or another "
                     "scripts/run); waiting for it to end (%s)\n",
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
    int fd_ = -1;
    bool riding_ = false;
};

}  // namespace mervak::test
