#include "tests/support/failing_flock.h"

#include <atomic>
#include <cerrno>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<int> failing_with{0};
std::atomic<int> failed{0};

}  // namespace

// The program's own definition comes before the C library's for every call
// in the program (the launcher's libraries are linked statically).
extern "C" int flock(int fd, int operation) {
    if (const int error = failing_with.load()) {
        ++failed;
        errno = error;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

namespace mervak::test {

FailingFlock::FailingFlock(int error) {
    failed = 0;
    failing_with = error;
}

FailingFlock::~FailingFlock() {
    failing_with = 0;
}

int FailingFlock::failed_calls() const {
    return failed.load();
}

}  // namespace mervak::test
