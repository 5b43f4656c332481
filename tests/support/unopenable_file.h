// A file that the user may not open, as a file left behind by a single run
// as root with the user's home (root's, mode 0600) is to that user. A plain
// user cannot give a file away, so it is the user's own with no permission
// bits. Root opens any file whatever its owner and bits, so as root the file
// belongs to another user (nobody, 65534) with mode 0600, and the calling
// thread drops, while a WithoutFileRights is in scope, the rights that let
// root past them: CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH and CAP_FOWNER. The
// system keeps these per thread: the program's other threads keep them, and
// a thread started inside the scope inherits the dropped set and keeps it
// for its whole life, after the scope too (the engine's threads, where a
// test starts an engine there, work without them on files of root's own).
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/capability.h>

namespace mervak::test {

// Makes `path` a file the user may not open; an empty text, or why not.
inline std::string make_unopenable_file(const std::filesystem::path& path) {
    std::ofstream(path).put('\n');
    if (::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) != 0) {
        return std::string("chown: ") + std::strerror(errno);
    }
    if (::chmod(path.c_str(), ::geteuid() == 0 ? 0600 : 0) != 0) {
        return std::string("chmod: ") + std::strerror(errno);
    }
    return {};
}

class WithoutFileRights {
public:
    WithoutFileRights() {
        if (::geteuid() != 0) return;
        if (::syscall(SYS_capget, &header_, saved_) != 0) {
            why_not_ = std::string("capget: ") + std::strerror(errno);
            return;
        }
        __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
        dropped[0].effective &=
            ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH) | (1U << CAP_FOWNER));
        if (::syscall(SYS_capset, &header_, dropped) != 0) {
            why_not_ = std::string("capset: ") + std::strerror(errno);
            return;
        }
        dropped_ = true;
    }
    ~WithoutFileRights() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutFileRights(const WithoutFileRights&) = delete;
    WithoutFileRights& operator=(const WithoutFileRights&) = delete;

    // Empty when the thread may not open another's file; else the system's
    // reason why the rights could not be dropped.
    const std::string& why_not() const { return why_not_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
    std::string why_not_;
};

}  // namespace mervak::test
