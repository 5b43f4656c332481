// Start-up of logging: the log folder, "gunluk.log" in it written through
// the log writer (or the console when the folder cannot be made), the filter
// from MERVAK_LOG and the start line.
#pragma once

#include <filesystem>

#include "core/log/filter.h"
#include "core/log/sink.h"

namespace mervak::shell {

// $APPDATA, else $HOME joined with ".config", else "."; then "MERVAK". A
// variable set to an empty value counts as set. nullptr means unset.
std::filesystem::path log_dir(const char* appdata, const char* home);
std::filesystem::path log_dir();

// The filter of this run, from MERVAK_LOG.
log::Filter log_filter();

// Creates the log folder and installs logging. The installation keeps the
// writer alive: the launcher holds it for the whole run.
[[nodiscard]] log::Installation install_logging();

void log_start_line();

}  // namespace mervak::shell
