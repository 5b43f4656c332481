// IPv4 and IPv6 host addresses as URLs write them. Internal to the URL
// parser.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervak::url {

using Ipv6Address = std::array<std::uint16_t, 8>;

// True when the last dot-separated label (a trailing empty one aside) is a
// number: such a host must be an IPv4 address and is never a domain.
bool ends_in_number(std::string_view ascii_domain);

// One to four parts in decimal, octal ("0" prefix) or hexadecimal ("0x"),
// the last part filling the remaining bytes.
std::optional<std::uint32_t> parse_ipv4(std::string_view ascii_domain);
std::string serialize_ipv4(std::uint32_t address);

// The text between the brackets.
std::optional<Ipv6Address> parse_ipv6(std::u32string_view input);
// Lower-case hexadecimal pieces with the first longest run of two or more
// zero pieces written as "::"; without brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace mervak::url
