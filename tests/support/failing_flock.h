// File systems whose advisory locks fail: an NFS home mounted without the
// lock service answers ENOLCK, and the NFS client answers EBADF to an
// exclusive lock of a descriptor opened for reading. No file system of a
// test machine can be made to answer either, so a program that links
// mervak_test_flock has flock(2) of its own: it calls the system's, except
// while a FailingFlock is in scope, when every call fails with its error.
#pragma once

namespace mervak::test {

class FailingFlock {
public:
    explicit FailingFlock(int error);
    ~FailingFlock();
    FailingFlock(const FailingFlock&) = delete;
    FailingFlock& operator=(const FailingFlock&) = delete;

    // How many calls failed while this one was in scope.
    int failed_calls() const;
};

}  // namespace mervak::test
