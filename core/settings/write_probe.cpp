#include "core/settings/write_probe.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "core/settings/device_identity.h"

namespace mervak {
namespace {

// Two bytes written and the file closed: a full disk or a quota shows at
// the latest when the file is closed.
bool write_and_close(int fd) {
    const bool written = ::write(fd, "ok", 2) == 2;
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

// A name no other check draws: a random identifier after the probe's old
// name, so that a user who finds one left by a power cut knows whose it is.
std::string probe_name() {
    return ".mervak-yazma-testi-" + new_device_id();
}

}  // namespace

bool can_write_in(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) return write_and_close(fd);
    // EOPNOTSUPP: a file system without such files; EISDIR: a kernel that
    // does not know the flag and took the folder for the file to open.
    if (errno == EOPNOTSUPP || errno == EISDIR) return can_write_in_by_name(dir);
    return false;
}

bool can_write_in_by_name(const std::filesystem::path& dir) {
    // O_EXCL: never a file that stands there, nor through a link; another
    // check draws another of 2^122 names.
    const std::filesystem::path probe = dir / probe_name();
    const int fd =
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = write_and_close(fd);
    ::unlink(probe.c_str());
    return ok;
}

}  // namespace mervak
