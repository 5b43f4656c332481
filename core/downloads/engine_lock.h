// One engine per profile. Two launchers on one profile (two desktop sessions,
// or one without a session bus) would otherwise run two engines on one
// download folder and one engine state folder: a removal with files in one
// deletes a game the other still lists and seeds, and both write the
// engine's state. The engine that runs holds an advisory lock on a file in
// the engine's state folder for its whole life; another launcher finds it
// held and starts no engine.
//
// The lock guards against that and nothing else. It is taken through a
// descriptor for writing, as an exclusive lock over NFS needs, else, where
// the file may only be read (its write bits dropped, an immutable file, a
// read-only mount), through one for reading. Where the system cannot
// give it (a home on NFS without the lock service, a lock file the user may
// not open, something planted at its name), the engine runs unguarded, as
// it did before there was a lock, and the log says why: a guard the system
// cannot give never costs a download.
#pragma once

#include <filesystem>

#include "core/error/error.h"

namespace mervak {

// "<engine state folder>/motor.kilit". Only locked, never written: it may be
// empty or hold anything.
std::filesystem::path engine_lock_path();

class EngineLock {
public:
    // The lock, taken without waiting: engine_held_elsewhere() when an
    // engine of this profile already runs, in another launcher or in this
    // process. A file that cannot be opened or locked for any other reason
    // gives a lock that holds nothing, with a warning in the log.
    static Result<EngineLock> take();

    // Released when the last copy of the open file closes; the kernel
    // releases it as well when the process ends, however it ends.
    ~EngineLock();
    EngineLock(EngineLock&& other) noexcept;
    EngineLock& operator=(EngineLock&&) = delete;
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

private:
    explicit EngineLock(int fd) : fd_(fd) {}
    static EngineLock unguarded(int error);

    int fd_;  // -1: unguarded
};

// The answer of a launcher whose profile's engine another one runs.
CoreError engine_held_elsewhere();

}  // namespace mervak
