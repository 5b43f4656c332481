// Replacing a small file's content as one step, through a copy of fixed name
// beside it: "<name>.yeni" is written and synced, then renamed over the file.
// A save cut short (a kill, a power cut) leaves at most that one copy, which
// the next save replaces and the next start removes; the old file stays whole
// until the rename.
//
// Two launcher processes may run on one profile. A save and the removal of
// a leftover hold an advisory lock (flock) on the file's folder from the
// copy's creation to the rename, so that saves from any number of processes
// run one at a time and never take or remove each other's copy. Code that
// saves into a folder must therefore not hold a flock on that folder itself.
#pragma once

#include <filesystem>
#include <string>

#include "core/error/error.h"

namespace mervak {

// "<path>.yeni": the only name the writer ever creates beside `path`.
std::filesystem::path unfinished_copy_path(const std::filesystem::path& path);

// Writes `bytes` to `path` (mode 0600) through its unfinished copy. Saves in
// this process run one at a time, and so do saves into one folder from any
// number of processes: a save waits for one under way. A failure leaves the
// old file as it was and no copy behind.
Status replace_file(const std::filesystem::path& path, const std::string& bytes);

// Removes the copy an earlier save left when it was cut short; nothing else.
// Waits for a save under way, in this process or another, and so never
// removes a copy still being written. Says nothing when there is none or the
// folder cannot be changed.
void discard_unfinished_copy(const std::filesystem::path& path);

// The points a save passes, in order, so that a test can cut one short there.
enum class SaveStep { Created, Written, Renaming };
using SaveStepHook = void (*)(SaveStep);
// For tests only: called at each step of every later save (nullptr: none).
void set_save_step_hook(SaveStepHook hook);

}  // namespace mervak
