// A file that even root cannot delete: the system's immutable flag (what
// `chattr +i` sets). Only root may set it, on a file system that has it.
#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/fs.h>

namespace mervak::test {

// Sets or clears the file's immutable flag; the system's text of a failure.
inline std::optional<std::string> set_immutable(const std::filesystem::path& file, bool on) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    const int error = errno;
    ::close(fd);
    return done ? std::nullopt : std::optional<std::string>(std::strerror(error));
}

}  // namespace mervak::test
