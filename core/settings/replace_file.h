// Replacing a small file's content as one step, through a copy of fixed name
// beside it: "<name>.yeni" is written and synced, then renamed over the file.
// A save cut short (a kill, a power cut) leaves at most that one copy, which
// the next save replaces and the next start removes; the old file stays whole
// until the rename.
#pragma once

#include <filesystem>
#include <string>

#include "core/error/error.h"

namespace mervak {

// "<path>.yeni": the only name the writer ever creates beside `path`.
std::filesystem::path unfinished_copy_path(const std::filesystem::path& path);

// Writes `bytes` to `path` (mode 0600) through its unfinished copy. Saves in
// this process run one at a time. A failure leaves the old file as it was and
// no copy behind.
Status replace_file(const std::filesystem::path& path, const std::string& bytes);

// Removes the copy an earlier save left when it was cut short; nothing else.
// Says nothing when there is none or the folder cannot be changed.
void discard_unfinished_copy(const std::filesystem::path& path);

// The points a save passes, in order, so that a test can cut one short there.
enum class SaveStep { Created, Written, Renaming };
using SaveStepHook = void (*)(SaveStep);
// For tests only: called at each step of every later save (nullptr: none).
void set_save_step_hook(SaveStepHook hook);

}  // namespace mervak
