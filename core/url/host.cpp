/*
 * Turns a URL's host text into its serialised form, or nullopt. A bracketed host goes to the IPv6
 * parser and comes back inside brackets. An opaque host fails on any forbidden code point and
 * percent-encodes the rest. Any other host is percent-decoded and mapped to ASCII, and if its last
 * label is numeric it must parse as IPv4 and is rewritten in dotted decimal.
 */
#include "core/url/host.h"

#include "core/url/ip.h"
#include "core/url/percent_encode.h"
#include "core/url/url.h"

namespace mervak::url {

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

namespace {

std::optional<std::string> parse_opaque_host(std::u32string_view input) {
    std::string host;
    for (char32_t c : input) {
        if (is_forbidden_host_code_point(c)) return std::nullopt;
        percent_encode(host, c, EncodeSet::C0Control);
    }
    return host;
}

}  // namespace

std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        // "[" alone, or an opening bracket not closed at the very end, is no host. The text
        // between the brackets goes to parse_ipv6 without them.
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
        // about "[" + std::string&&.
        std::string host = "[";
        host += serialize_ipv6(*address);
        host += ']';
        return host;
    }
    if (is_opaque) return parse_opaque_host(input);
    // Percent-decoded bytes that are no UTF-8 become U+FFFD inside
    // domain_to_ascii, and fail there.
    auto ascii_domain = domain_to_ascii(percent_decode(utf8_encode(input)));
    if (!ascii_domain) return std::nullopt;
    // "example.1" ends in a number, and "example" is not a valid IPv4 part, so the whole host
    // fails rather than staying a domain.
    if (ends_in_number(*ascii_domain)) {
        const auto address = parse_ipv4(*ascii_domain);
        if (!address) return std::nullopt;
        return serialize_ipv4(*address);
    }
    return ascii_domain;
}

}  // namespace mervak::url
