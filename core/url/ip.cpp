/*
 * Parses and serialises the IPv4 and IPv6 forms of URL hosts. IPv4 text splits on dots into at
 * most four parts, each decimal, octal after a leading 0, or hex after 0x, and the last part fills
 * every remaining byte. parse_ipv6 walks the code points with a pointer and a piece index, records
 * where "::" stood, hands a dotted tail to parse_ipv4_in_ipv6, and then moves the later pieces to
 * the end. serialize_ipv6 writes lower-case hex and compresses the first longest run of zero
 * pieces.
 */
#include "core/url/ip.h"

#include <vector>

#include <fmt/format.h>

#include "core/url/percent_encode.h"

namespace mervak::url {

namespace {

// Any value above this is no IPv4 address; keeping the running value at it
// avoids overflow while the rest of the digits are still checked.
constexpr std::uint64_t kTooLarge = 0x100000000ULL;

// Always returns at least one part: "" gives one empty part and "a..b." gives a, empty, b, empty.
// Callers rely on this when they read back().
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

int digit_value(char c, int radix) {
    const int value = hex_value(static_cast<unsigned char>(c));
    return value < radix ? value : -1;
}

std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    // "0x" alone leaves an empty hex part that the loop accepts as 0. "0" alone stays decimal
    // because the octal prefix needs a second character.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        const int digit = digit_value(c, radix);
        if (digit < 0) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        // Clamping at 2^32 keeps the multiply from overflowing on long digit runs while still
        // marking the part too large for any position.
        if (value > kTooLarge) value = kTooLarge;
    }
    return value;
}

bool all_digits(std::string_view text) {
    for (char c : text) {
        if (!is_ascii_digit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The first longest run of two or more zero pieces, or -1.
int compressed_piece(const Ipv6Address& address) {
    int best = -1;
    // Starting at 1 means a lone zero piece is never compressed, and the strict > keeps the first
    // of equal runs.
    int best_length = 1;
    for (int i = 0; i < 8;) {
        if (address[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int end = i;
        while (end < 8 && address[static_cast<std::size_t>(end)] == 0) ++end;
        if (end - i > best_length) {
            best = i;
            best_length = end - i;
        }
        i = end;
    }
    return best;
}

// Reads the dotted IPv4 tail of an IPv6 address into two pieces.
bool parse_ipv4_in_ipv6(std::u32string_view input, std::size_t& pointer, Ipv6Address& address,
                        std::size_t& piece) {
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };
    if (piece > 6) return false;
    int numbers_seen = 0;
    while (at(pointer) != kEof) {
        if (numbers_seen > 0) {
            if (at(pointer) != '.' || numbers_seen >= 4) return false;
            ++pointer;
        }
        if (!is_ascii_digit(at(pointer))) return false;
        int value = -1;
        while (is_ascii_digit(at(pointer))) {
            const int digit = static_cast<int>(at(pointer) - '0');
            // Once a number has begun with 0, any further digit fails, so "01" is refused and "0"
            // is accepted.
            if (value == 0) return false;  // no leading zeros
            value = value < 0 ? digit : value * 10 + digit;
            if (value > 255) return false;
            ++pointer;
        }
        // Two numbers share a piece: 192 then 168 give 192*0x100+168 = 0xc0a8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + value);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
    }
    return numbers_seen == 4;
}

}  // namespace

// One trailing dot is ignored, so "host.5." ends in a number. "0x1f" counts through
// parse_ipv4_number, while "5a" does not.
bool ends_in_number(std::string_view ascii_domain) {
    std::vector<std::string_view> parts = split_on_dots(ascii_domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && all_digits(last)) return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view ascii_domain) {
    std::vector<std::string_view> parts = split_on_dots(ascii_domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // With n parts the last part gets 5-n bytes. For "1.2" it must be below 2^24 and the result is
    // 1<<24 | 2, which is 1.0.0.2. A single part of 4294967296 fails.
    const std::size_t free_bytes = 5 - numbers.size();
    if (numbers.back() >= (std::uint64_t{1} << (8 * free_bytes))) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
}

std::optional<Ipv6Address> parse_ipv6(std::u32string_view input) {
    Ipv6Address address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };

    if (at(0) == ':') {
        if (at(1) != ':') return std::nullopt;
        pointer = 2;
        compress = ++piece;
    }
    while (at(pointer) != kEof) {
        if (piece == 8) return std::nullopt;
        // A colon at the top of the loop is the second of "::", because the first was consumed
        // after the previous piece. A second "::" fails.
        if (at(pointer) == ':') {
            if (compress) return std::nullopt;
            ++pointer;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(pointer)));
            ++pointer;
            ++length;
        }
        // A dot means the digits just read were the first IPv4 number, so the pointer steps back
        // over them and the IPv4 tail ends the loop.
        if (at(pointer) == '.') {
            if (length == 0) return std::nullopt;
            pointer -= length;
            if (!parse_ipv4_in_ipv6(input, pointer, address, piece)) return std::nullopt;
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == kEof) return std::nullopt;
        } else if (at(pointer) != kEof) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Move the pieces after "::" to the end; zeros fill the gap.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    std::string out;
    const int compress = compressed_piece(address);
    bool ignore_zero = false;
    for (int i = 0; i < 8; ++i) {
        const std::uint16_t piece = address[static_cast<std::size_t>(i)];
        if (ignore_zero && piece == 0) continue;
        ignore_zero = false;
        if (i == compress) {
            // At piece 0 both colons are written here; elsewhere the previous piece's trailing
            // colon is the first. Zeros after it are skipped, so [1,0,0,0,0,0,0,2] gives "1::2"
            // and all zeros give "::".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        out += fmt::format("{:x}", piece);
        if (i != 7) out += ':';
    }
    return out;
}

}  // namespace mervak::url
