// UTF-8 helpers for text that arrives as bytes: environment variables, file
// contents, file-system paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mervak::utf8 {

bool is_valid(std::string_view bytes);

// The bytes with every ill-formed sequence (each maximal subpart of one)
// replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// The scalar values of the bytes, read as lossy() reads them (a leading
// byte-order mark is kept).
std::u32string code_points(std::string_view bytes);

// The text without Unicode White_Space at either end. Expects valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// The first `count` scalar values of valid UTF-8 text.
std::string_view first_scalars(std::string_view text, std::size_t count);

}  // namespace mervak::utf8
