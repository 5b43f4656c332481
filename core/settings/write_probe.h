// Whether the launcher can make and write files in a folder, found out by
// doing it once. Checks of one folder run at once (the page commands run on
// a pool of threads, and two launchers may share a profile), so a check
// works on a file no other check can see or take, and touches nothing it did
// not make: nothing another program or user keeps in the folder is opened,
// written through, waited on or removed, and nothing is left behind.
#pragma once

#include <filesystem>

namespace mervak {

// Writes two bytes into a file of no name in `dir` (O_TMPFILE); on a file
// system without such files, into a file of a name of this check's own.
bool can_write_in(const std::filesystem::path& dir);

// The check through a file of a name of its own, made exclusively and
// removed again: what can_write_in does where the file system has no files
// without a name (NFS, among others).
bool can_write_in_by_name(const std::filesystem::path& dir);

}  // namespace mervak
