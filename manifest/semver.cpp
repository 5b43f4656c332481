/*
 * Parses semantic-version text in three steps. Build metadata is peeled off at the first "+", then
 * the pre-release part at the first "-" of what remains. The three numeric fields are read from
 * the rest. Two helpers check the numeric fields and the dot-separated identifier lists.
 */
#include "manifest/semver.h"

#include <charconv>
#include <vector>

namespace mervak {

namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> number(std::string_view s) {
    // A leading zero is refused ("01"). from_chars reports an error for values above the uint64
    // range.
    if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric pre-release identifiers
// take no leading zero.
bool identifiers(std::string_view s, bool numeric_rule) {
    // An empty list is refused. A leading, trailing or doubled dot yields an empty identifier,
    // which is refused too.
    if (s.empty()) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        const std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        if (id.empty() ||
            id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                std::string_view::npos) {
            return false;
        }
        // Only all-digit identifiers are held to the leading-zero rule: "rc.01" fails, while
        // "rc.0a" passes.
        if (numeric_rule && is_digits(id) && id.size() > 1 && id.front() == '0') {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    // "+" is taken before "-", so "1.0.0+build-7" gets build "build-7" and no pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!identifiers(v.build, false)) {
            return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    // Later hyphens stay in the pre-release: "1.0.0-x-y" gives "x-y".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre_release = std::string(text.substr(dash + 1));
        if (!identifiers(v.pre_release, true)) {
            return std::nullopt;
        }
        text = text.substr(0, dash);
    }
    const auto first = text.find('.');
    const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    auto major = number(text.substr(0, first));
    auto minor = number(text.substr(first + 1, second - first - 1));
    auto patch = number(text.substr(second + 1));
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

}  // namespace mervak
