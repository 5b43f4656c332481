// The return path of a web-session address, encoded byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mervak::shell {

// ASCII letters and digits, "-", ".", "/", "_" and "~" stay; every other
// byte becomes "%" and two upper-case hexadecimal digits.
std::string encode_path_component(std::uint8_t byte);
std::string encode_path(std::string_view path);

}  // namespace mervak::shell
