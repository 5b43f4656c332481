// The name of a download's own folder, derived from a game's title so that
// it is always one safe path component on every desktop system.
#pragma once

#include <string>
#include <string_view>

namespace mervak {

// Keeps letters and numbers (in the Unicode sense) and the characters
// space ( ) - [ ] _, collapses and trims spaces, keeps at most 80 characters
// and at most the 255 bytes of a file name, and replaces an empty result or
// a reserved device name by "oyun-" and a new random identifier. Never fails.
std::string folder_name_for(std::string_view title);

}  // namespace mervak
