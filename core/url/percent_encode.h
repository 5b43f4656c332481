// Code points, UTF-8 and percent-encoding as the URL parser needs them.
// Internal to the URL parser (core/url/).
#pragma once

#include <string>
#include <string_view>

namespace mervak::url {

// End of input while the parser walks a code point string.
inline constexpr char32_t kEof = 0xFFFFFFFF;

// Each set includes the ones above it, except that special-query and path
// both build on query.
enum class EncodeSet {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,
};

bool in_encode_set(char32_t c, EncodeSet set);

// Appends c as UTF-8, each byte as "%XX" when c is in the set.
void percent_encode(std::string& out, char32_t c, EncodeSet set);

// Bytes of the UTF-8 form with every "%XX" turned into its byte; a "%"
// without two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view utf8);

void utf8_append(std::string& out, char32_t c);
std::string utf8_encode(std::u32string_view text);

inline bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
inline bool is_ascii_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The value of a hexadecimal digit, or -1.
int hex_value(char32_t c);
inline bool is_ascii_alpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_alphanumeric(char32_t c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
inline char32_t ascii_lower(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

}  // namespace mervak::url
