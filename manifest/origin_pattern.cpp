/*
 * Compiles origin-pattern texts into scheme, host, port and path parts and matches URLs against
 * them. parse splits the text by hand and refuses syntax outside the subset. It then hands scheme,
 * host and port to Url::parse, so the stored parts take the form Url yields when matches() later
 * compares an address. glob_match serves the pattern paths and also backs LabelPattern.
 */
#include "manifest/origin_pattern.h"

namespace mervak {

namespace {

// Characters with a meaning in URL-pattern syntax; the subset takes none of
// them in the scheme, host or port.
constexpr std::string_view kSyntax = "*:(){}\\?+";

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    const auto star = pattern.find('*');
    if (star == std::string_view::npos) {
        return pattern == text;
    }
    if (text.substr(0, star) != pattern.substr(0, star)) {
        return false;
    }
    pattern.remove_prefix(star + 1);
    // The text loses the prefix only, while the pattern also loses the star itself.
    text.remove_prefix(star);
    // Running to text.size() inclusive lets the star take the whole rest or nothing at all.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (glob_match(pattern, text.substr(i))) {
            return true;
        }
    }
    return false;
}

std::optional<OriginPattern> OriginPattern::parse(std::string_view text) {
    OriginPattern p;
    // text() returns the input exactly as given.
    p.text_ = std::string(text);

    const auto sep = text.find("://");
    if (sep == std::string_view::npos || sep == 0) {
        return std::nullopt;
    }
    const std::string_view scheme = text.substr(0, sep);
    std::string_view rest = text.substr(sep + 3);

    std::string_view tail;  // query and fragment
    // Query and fragment are cut off first, so their "?" never reaches the path check.
    if (const auto q = rest.find_first_of("?#"); q != std::string_view::npos) {
        tail = rest.substr(q);
        rest = rest.substr(0, q);
    }
    for (std::string_view part = tail; !part.empty();) {
        const auto next = part.find_first_of("?#", 1);
        const std::string_view value = part.substr(1, next == std::string_view::npos ? part.npos : next - 1);
        if (!value.empty() && value != "*") {
            return std::nullopt;
        }
        part = next == std::string_view::npos ? std::string_view() : part.substr(next);
    }

    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (authority.empty() || authority.find('@') != std::string_view::npos) {
        return std::nullopt;
    }
    // A bracketed IPv6 authority is taken whole as the host, with no port split off, because its
    // colons belong to the address.
    const auto colon = authority.rfind(':');
    const bool v6 = authority.front() == '[';
    const std::string_view host =
        colon == std::string_view::npos || v6 ? authority : authority.substr(0, colon);
    const std::string_view port =
        colon == std::string_view::npos || v6 ? std::string_view() : authority.substr(colon + 1);
    // An empty port passes the digit test, since find_first_not_of finds nothing in an empty view.
    if (scheme.find_first_of(kSyntax) != std::string_view::npos ||
        (!v6 && host.find_first_of(kSyntax) != std::string_view::npos) ||
        port.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // The path keeps "*" for glob_match but may carry no other pattern syntax.
    if (path.find_first_of(":(){}\\+") != std::string_view::npos) {
        return std::nullopt;
    }

    // Let URL parsing canonicalise scheme, host and port.
    std::string probe = std::string(scheme) + "://" + std::string(host);
    if (!port.empty()) {
        probe += ":" + std::string(port);
    }
    // The trailing "/" gives the probe a path. Only the scheme, host and port that Url reports are
    // stored.
    auto url = Url::parse(probe + "/");
    // Schemes whose URLs carry no host are refused.
    if (!url || !url->has_host()) {
        return std::nullopt;
    }
    p.scheme_ = url->scheme();
    p.host_ = url->hostname();
    p.port_ = url->port();
    // A missing path, an empty path or "/" all become "*", which matches any path.
    p.path_ = path.empty() || path == "/" ? "*" : std::string(path);
    return p;
}

bool OriginPattern::matches(const Url& address) const {
    return address.scheme() == scheme_ && address.hostname() == host_ && address.port() == port_ &&
           (path_ == "*" || glob_match(path_, address.pathname()));
}

bool OriginPattern::matches(std::string_view address) const {
    // An address that does not parse never matches.
    auto url = Url::parse(address);
    return url && matches(*url);
}

}  // namespace mervak
