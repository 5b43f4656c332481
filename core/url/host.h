// Hosts of URLs: domains (through UTS #46), IPv4 and IPv6 addresses and
// the opaque hosts of non-special schemes. Internal to the URL parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mervak::url {

bool is_forbidden_host_code_point(char32_t c);
// Forbidden host code points, C0 controls, "%" and DEL.
bool is_forbidden_domain_code_point(char32_t c);

// Parses the host text found between the authority's "@" (or "//") and the
// port or path. Returns the host in its serialised form ("[::1]" for IPv6,
// dotted decimal for IPv4), or nullopt when it is not a valid host.
// Non-special schemes take an opaque host.
std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque);

}  // namespace mervak::url
