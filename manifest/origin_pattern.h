// Origin patterns of the permission table: the subset of URL patterns that
// its grants need, compiled once. The text is a constructor string
// "scheme://host[:port][/path]": scheme and host are literal, the host is
// kept in the form URL parsing gives it (lower case, IDNA), a port equal to
// the scheme's default (or none) is the empty port, and the path may end in
// "*", which matches any rest. User name, password, query and fragment match
// anything; a missing path, an empty one or "/" matches any path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.h"

namespace mervak {

// A pattern whose only syntax is "*" (any run of characters, "/" included),
// as window labels and the paths of origin patterns use it.
bool glob_match(std::string_view pattern, std::string_view text);

class OriginPattern {
public:
    // nullopt for a text outside the subset (wildcards or groups in the
    // scheme, host or port, named groups, regular expressions, a query or
    // fragment other than "*").
    static std::optional<OriginPattern> parse(std::string_view text);

    const std::string& text() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    const std::string& port() const { return port_; }  // "" for the default port
    const std::string& path() const { return path_; }  // "*" for any path

    bool matches(const Url& address) const;
    bool matches(std::string_view address) const;

private:
    std::string text_;
    std::string scheme_;
    std::string host_;
    std::string port_;
    std::string path_;
};

}  // namespace mervak
