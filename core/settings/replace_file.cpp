#include "core/settings/replace_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "core/base/write_all.h"

namespace mervak {
namespace {

std::atomic<SaveStepHook> step_hook{nullptr};

void reached(SaveStep step) {
    if (const SaveStepHook hook = step_hook.load()) hook(step);
}

CoreError os_error(int error) {
    return CoreError::bad_path(std::system_category().message(error));
}

// The copy has one name, so two saves into one folder at once would write
// through it together, and a start-up would remove a copy still being
// written. Two launcher processes may run on one profile: the folder's
// advisory lock keeps them apart, and the process's own mutex keeps its
// threads apart where the folder's file system has no such locks. The kernel
// drops the folder's lock with the descriptor, also when the holder is
// killed, so a save cut short never leaves it held.
class SaveLock {
public:
    explicit SaveLock(const std::filesystem::path& file)
        : one_in_process_(mutex()),
          folder_(::open(folder_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (folder_ < 0) return;  // the copy cannot be made there either
        while (::flock(folder_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;
    ~SaveLock() {
        if (folder_ >= 0) ::close(folder_);
    }

    // Makes a rename in the folder durable; the file is in place either way.
    void sync_folder() const {
        if (folder_ >= 0) ::fsync(folder_);
    }

private:
    static std::mutex& mutex() {
        static std::mutex one_save;
        return one_save;
    }
    static std::filesystem::path folder_of(const std::filesystem::path& file) {
        const auto folder = file.parent_path();
        return folder.empty() ? "." : folder;
    }

    std::lock_guard<std::mutex> one_in_process_;
    int folder_;
};

// A fresh copy of our own: an earlier leftover is unlinked first and the new
// one made exclusively, so a link planted under that name is never followed
// and never truncates another file.
int create_copy(const std::filesystem::path& copy) {
    if (::unlink(copy.c_str()) != 0 && errno != ENOENT) return -1;
    return ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

Status write_copy(int fd, const std::string& bytes) {
    if (const int error = write_all(fd, bytes)) {
        ::close(fd);
        return os_error(error);
    }
    reached(SaveStep::Written);
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return os_error(error);
    }
    if (::close(fd) != 0) return os_error(errno);
    return ok_status();
}

}  // namespace

std::filesystem::path unfinished_copy_path(const std::filesystem::path& path) {
    return path.string() + ".yeni";
}

Status replace_file(const std::filesystem::path& path, const std::string& bytes) {
    const SaveLock lock(path);
    const auto copy = unfinished_copy_path(path);
    const int fd = create_copy(copy);
    if (fd < 0) return os_error(errno);
    reached(SaveStep::Created);
    if (auto written = write_copy(fd, bytes); !written) {
        ::unlink(copy.c_str());
        return written;
    }
    reached(SaveStep::Renaming);
    if (::rename(copy.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(copy.c_str());
        return os_error(error);
    }
    lock.sync_folder();
    return ok_status();
}

void discard_unfinished_copy(const std::filesystem::path& path) {
    const SaveLock lock(path);
    ::unlink(unfinished_copy_path(path).c_str());
}

void set_save_step_hook(SaveStepHook hook) {
    step_hook.store(hook);
}

}  // namespace mervak
