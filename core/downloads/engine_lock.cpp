#include "core/downloads/engine_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

#include "core/downloads/engine_session.h"
#include "core/log/log.h"

namespace mervak {

std::filesystem::path engine_lock_path() {
    return engine_state_dir() / "motor.kilit";
}

CoreError engine_held_elsewhere() {
    return CoreError::torrent(
        "indirmeler başka bir MERVAK penceresinde açık; oradan devam et ya da o pencereyi kapatıp tekrar "
        "dene");
}

Result<EngineLock> EngineLock::take() {
    const auto path = engine_lock_path();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Opened for writing though never written: over NFS an exclusive lock
    // is a byte-range lock of the server's, which a descriptor opened only
    // for reading cannot take. O_NOFOLLOW: a link planted under its name
    // makes no file elsewhere; O_NONBLOCK: a FIFO planted there does not
    // hang the start. O_CLOEXEC: a program the launcher starts (a file
    // manager) would otherwise keep the lock after the launcher ends.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    // A lock file that may be read but not written (its write bits dropped
    // by a restore, an immutable file, a read-only mount) still takes a
    // local lock through a descriptor for reading.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        const int write_error = errno;
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            errno = write_error;  // a read-only mount without the file: why it could not be made
        }
    }
    if (fd < 0) {
        return unguarded(errno);
    }
    // A lock of the open file, not of the process: a second engine of this
    // process is refused as well.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return engine_held_elsewhere();
        }
        return unguarded(error);
    }
    return EngineLock(fd);
}

EngineLock EngineLock::unguarded(int error) {
    MLOG_WARN(
        "mervak_core::downloads",
        "motor.kilit kilitlenemedi ({}); indirmeler, aynı profildeki başka bir MERVAK penceresine karşı "
        "korunmadan çalışıyor",
        std::system_category().message(error));
    return EngineLock(-1);
}

EngineLock::~EngineLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

EngineLock::EngineLock(EngineLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

}  // namespace mervak
