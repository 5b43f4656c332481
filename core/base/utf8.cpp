/*
 * Decodes UTF-8 one scalar value at a time through decode, which every public function calls in a
 * loop from the start of its input, advancing a byte offset. decode follows the Unicode
 * well-formedness table, so overlong forms, surrogates and values above 0x10FFFF are ill-formed,
 * and each ill-formed maximal subpart counts as one step. The functions differ only in what they
 * do with each result, and White_Space is tested through ICU.
 */
#include "core/base/utf8.h"

#include <optional>

#include <unicode/uchar.h>

namespace mervak::utf8 {
namespace {

// Decodes the scalar value at `pos`. On success advances `pos` past it; on an
// ill-formed sequence advances past its maximal subpart (at least one byte)
// and returns nullopt.
std::optional<char32_t> decode(std::string_view s, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        // Only the second byte gets narrowed bounds: they refuse overlong forms after E0 and F0,
        // surrogates after ED, and values above 0x10FFFF after F4.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++pos;
        return std::nullopt;
    }
    std::size_t i = pos + 1;
    for (; i < pos + length; ++i) {
        // "\xE2\x82" at the end of input advances pos by two as one ill-formed subpart, while
        // "\xE0\x80" advances by one, since 0x80 is below E0's minimum.
        if (i >= s.size() || byte(i) < low || byte(i) > high) {
            pos = i;
            return std::nullopt;
        }
        value = (value << 6) | (byte(i) & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    pos = i;
    return value;
}

bool is_white_space(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

}  // namespace

bool is_valid(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        if (!decode(bytes, pos)) {
            return false;
        }
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        if (decode(bytes, pos)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            out.append("\xEF\xBF\xBD");
        }
    }
    return out;
}

std::u32string code_points(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        out.push_back(decode(bytes, pos).value_or(0xFFFD));
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        const auto c = decode(text, next);
        if (!c || !is_white_space(*c)) break;
        begin = next;
    }
    // Scan forward and remember where the last non-white character ends, so
    // that decoding never has to run backwards.
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        const auto c = decode(text, pos);
        // For " a b " begin is 1 and end becomes 4, giving "a b".
        if (!c || !is_white_space(*c)) end = pos;
    }
    return text.substr(begin, end - begin);
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
        decode(text, pos);
    }
    return text.substr(0, pos);
}

}  // namespace mervak::utf8
