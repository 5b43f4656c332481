// A WHATWG URL Standard parser: special schemes, opaque schemes (such as
// mervak:), IPv4 and IPv6 hosts, IDNA (UTS #46 through ICU), the
// percent-encode sets, relative references against a base, serialisation
// and origin. normalize_server, api_url, link resolution and the permission
// check are built on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervak {

class Url {
public:
    // Parses input (UTF-8; invalid sequences read as U+FFFD) against an
    // optional base. nullopt is failure.
    static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
    static std::optional<Url> parse(std::string_view input, std::string_view base);

    // Serialisation (the href). exclude_fragment drops "#...".
    std::string href(bool exclude_fragment = false) const;
    // Origin serialisation: "scheme://host[:port]" for tuple origins, "null"
    // for opaque ones (blob: URLs take their inner URL's origin).
    std::string origin() const;

    // The URL Standard's API getters, as a browser's URL object returns them.
    std::string protocol() const;  // "https:"
    std::string username() const { return username_; }
    std::string password() const { return password_; }
    std::string host() const;      // host[:port]
    std::string hostname() const;  // serialised host, "" when none
    std::string port() const;      // "" when none (a default port is none)
    std::string pathname() const;
    std::string search() const;  // "?q" or ""
    std::string hash() const;    // "#f" or ""

    // Raw record fields.
    const std::string& scheme() const { return scheme_; }  // without ":"
    bool has_host() const { return host_.has_value(); }
    std::optional<std::uint16_t> port_number() const { return port_; }
    bool has_opaque_path() const { return opaque_path_; }
    const std::vector<std::string>& path_segments() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    bool is_special() const;

    bool operator==(const Url& other) const { return href() == other.href(); }

private:
    friend class UrlParser;

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;  // serialised host ("[::1]" for IPv6)
    std::optional<std::uint16_t> port_;
    bool opaque_path_ = false;
    std::vector<std::string> path_;  // one element holds an opaque path
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// The domain-to-ASCII step of the URL Standard (UTS #46 through ICU) on its
// own, as the toascii conformance data exercises it. nullopt is failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace mervak
