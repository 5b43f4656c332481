// Random values and digests for the site's codes, tokens, tickets and
// challenges.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mervak::test {

// n bytes from the system's random source.
std::string random_bytes(std::size_t n);
// Each byte as two lower-case hexadecimal digits.
std::string lower_hex(std::string_view bytes);
// n letters and digits, evenly drawn.
std::string random_alnum(std::size_t n);
// Lower-case hexadecimal SHA-256 of the text's bytes.
std::string sha256_hex(std::string_view text);

}  // namespace mervak::test
