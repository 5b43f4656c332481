#include "core/settings/replace_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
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

// Makes the rename itself durable; the file is in place either way.
void sync_folder(const std::filesystem::path& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

std::filesystem::path unfinished_copy_path(const std::filesystem::path& path) {
    return path.string() + ".yeni";
}

Status replace_file(const std::filesystem::path& path, const std::string& bytes) {
    // The copy has one name, so two saves at once would write through it
    // together.
    static std::mutex one_save;
    const std::lock_guard lock(one_save);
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
    sync_folder(path.parent_path());
    return ok_status();
}

void discard_unfinished_copy(const std::filesystem::path& path) {
    ::unlink(unfinished_copy_path(path).c_str());
}

void set_save_step_hook(SaveStepHook hook) {
    step_hook.store(hook);
}

}  // namespace mervak
