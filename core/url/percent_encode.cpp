/*
 * Classifies code points against the URL percent-encode sets, encodes code points as UTF-8 with
 * optional "%XX" escapes, and decodes "%XX" back to bytes. The query set is the shared core:
 * in_path_set and in_userinfo_set each add characters to the one before, and in_encode_set picks
 * the test for an EncodeSet. percent_encode relies on utf8_append, so a code point in the set is
 * escaped once per UTF-8 byte.
 */
#include "core/url/percent_encode.h"

#include <cstdint>

namespace mervak::url {

namespace {

bool in_query_set(char32_t c) {
    return c < 0x21 || c > 0x7E || c == '"' || c == '#' || c == '<' || c == '>';
}

bool in_path_set(char32_t c) {
    return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

bool in_userinfo_set(char32_t c) {
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
           (c >= '[' && c <= ']') || c == '|';
}

}  // namespace

// Accepts both cases, so 'b' and 'B' both give 11; any other code point, including kEof, gives -1.
int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a') + 10;
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A') + 10;
    return -1;
}

bool in_encode_set(char32_t c, EncodeSet set) {
    switch (set) {
        case EncodeSet::C0Control:
            return c < 0x20 || c > 0x7E;
        case EncodeSet::Fragment:
            return c < 0x21 || c > 0x7E || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query:
            return in_query_set(c);
        case EncodeSet::SpecialQuery:
            return in_query_set(c) || c == '\'';
        case EncodeSet::Path:
            return in_path_set(c);
        case EncodeSet::Userinfo:
            return in_userinfo_set(c);
        case EncodeSet::Component:
            return in_userinfo_set(c) || (c >= '$' && c <= '&') || c == '+' || c == ',';
    }
    // Reached only for a value outside the enumerators; such a code point is treated as needing
    // encoding.
    return true;
}

void percent_encode(std::string& out, char32_t c, EncodeSet set) {
    // A code point outside the set is pushed as a single char, so callers must only pass sets that
    // contain every code point at or above 0x7F; all sets here do.
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string bytes;
    utf8_append(bytes, c);
    // Each UTF-8 byte becomes its own escape, so U+00E9 (bytes C3 A9) becomes "%C3%A9".
    for (unsigned char byte : bytes) {
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
}

std::string percent_decode(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // The check i + 2 < size ensures both digits exist: "%4" and a final "%" are copied
        // through unchanged.
        if (utf8[i] == '%' && i + 2 < utf8.size() && hex_value(utf8[i + 1]) >= 0 &&
            hex_value(utf8[i + 2]) >= 0) {
            // Two digits give one byte, so "%41" becomes "A" and i skips past both digits.
            out.push_back(static_cast<char>(hex_value(utf8[i + 1]) * 16 + hex_value(utf8[i + 2])));
            i += 2;
        } else {
            out.push_back(utf8[i]);
        }
    }
    return out;
}

// Writes one to four bytes depending on c's magnitude; for example U+20AC takes the three-byte
// branch and yields E2 82 AC.
void utf8_append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string utf8_encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) utf8_append(out, c);
    return out;
}

}  // namespace mervak::url
