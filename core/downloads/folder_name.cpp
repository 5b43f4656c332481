#include "core/downloads/folder_name.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/settings/device_identity.h"
#include "core/settings/settings.h"

namespace mervak {
namespace {

constexpr std::size_t kMaxCharacters = 80;
// The longest file name Linux file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;

// Names the Windows file system refuses as folder names whatever follows
// them; a launcher folder copied there must still open.
constexpr std::array<std::string_view, 22> kReservedNames{
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

bool kept(UChar32 c) {
    switch (c) {
        case ' ':
        case '(':
        case ')':
        case '-':
        case '[':
        case ']':
        case '_':
            return true;
        default:
            break;
    }
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) {
        return true;
    }
    const auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool reserved(const std::u32string& name) {
    std::string upper;
    for (char32_t c : name) {
        if (c > 0x7f) {
            return false;
        }
        upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return std::find(kReservedNames.begin(), kReservedNames.end(), upper) != kReservedNames.end();
}

void trim_spaces(std::u32string& s) {
    const auto first = s.find_first_not_of(U' ');
    if (first == std::u32string::npos) {
        s.clear();
        return;
    }
    s.erase(s.find_last_not_of(U' ') + 1);
    s.erase(0, first);
}

std::size_t utf8_bytes(char32_t c) {
    return static_cast<std::size_t>(U8_LENGTH(static_cast<UChar32>(c)));
}

// At most 80 characters, and fewer when they would take more bytes than a
// file name may have (80 letters outside the Basic Multilingual Plane take
// 320): cut at a character, then trimmed. A name that fits once trimmed
// loses only spaces at its end to the byte cut, so it comes out as before.
void cut_to_fit(std::u32string& name) {
    if (name.size() > kMaxCharacters) {
        name.resize(kMaxCharacters);
    }
    std::size_t size = 0;
    for (char32_t c : name) size += utf8_bytes(c);
    while (size > kMaxNameBytes) {
        size -= utf8_bytes(name.back());
        name.pop_back();
    }
    trim_spaces(name);
}

std::string to_utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        std::array<std::uint8_t, U8_MAX_LENGTH> buf{};
        std::int32_t len = 0;
        U8_APPEND_UNSAFE(buf.data(), len, static_cast<UChar32>(c));
        out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(len));
    }
    return out;
}

}  // namespace

std::string folder_name_for(std::string_view title) {
    std::u32string name;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(title.data());
    const auto length = static_cast<std::int32_t>(title.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !kept(c)) {
            continue;
        }
        if (c == ' ' && !name.empty() && name.back() == U' ') {
            continue;
        }
        name.push_back(static_cast<char32_t>(c));
    }
    trim_spaces(name);
    cut_to_fit(name);
    if (name.empty() || reserved(name)) {
        return "oyun-" + new_device_id();
    }
    return to_utf8(name);
}

}  // namespace mervak
