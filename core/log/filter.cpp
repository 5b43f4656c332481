/*
 * Turns a comma-separated directive list into a Filter and answers whether a target and level pass
 * it. parse reads each piece as a bare level (empty target), a bare target enabled from Trace up,
 * or target=level. Only a malformed target=level piece rejects the whole text. The result is
 * ordered longest target first. from_variable falls back to the default list when the value is
 * unset, is not valid UTF-8 or does not parse, and enabled lets the first directive whose target
 * is a prefix decide.
 */
#include "core/log/filter.h"

#include <algorithm>
#include <array>

#include "core/base/ascii.h"
#include "core/base/utf8.h"

namespace mervak::log {
namespace {

// The index doubles as the level: "trace" gives 0 through "error" 4, matching Level's values,
// while "off" gives 5, above every Level, so nothing passes. Any other word gives nullopt.
std::optional<int> parse_level(std::string_view word) {
    static constexpr std::array<std::string_view, 6> kWords = {"trace", "debug", "info",
                                                               "warn",  "error", "off"};
    for (std::size_t i = 0; i < kWords.size(); ++i) {
        if (ascii::equals_ignoring_case(word, kWords[i])) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// Only spaces and tabs count; a piece of nothing but blanks becomes empty, which parse skips.
std::string_view trim_spaces(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
    Filter filter;
    while (true) {
        const auto comma = text.find(',');
        // With no comma left, substr(0, npos) takes the whole remaining text.
        const std::string_view piece = trim_spaces(text.substr(0, comma));
        if (!piece.empty()) {
            const auto equals = piece.find('=');
            if (equals == std::string_view::npos) {
                if (const auto level = parse_level(piece)) {
                    filter.directives_.push_back({"", *level});
                } else {
                    // A word that is not a level, such as "mervak_core", names a target with every
                    // level enabled.
                    filter.directives_.push_back({std::string(piece), static_cast<int>(Level::Trace)});
                }
            } else {
                const std::string_view target = trim_spaces(piece.substr(0, equals));
                const auto level = parse_level(trim_spaces(piece.substr(equals + 1)));
                // "=debug" or "mervak_core=loud" fails the entire text, not just this piece.
                if (target.empty() || !level) {
                    return std::nullopt;
                }
                filter.directives_.push_back({std::string(target), *level});
            }
        }
        if (comma == std::string_view::npos) break;
        // After a trailing comma the text becomes empty; the next round finds an empty piece and
        // no comma, and stops.
        text.remove_prefix(comma + 1);
    }
    // Longest target first; of two directives for the same target the later
    // one wins, so reverse before the stable sort.
    std::reverse(filter.directives_.begin(), filter.directives_.end());
    // Example: "info,mervak_core=warn,mervak_core=debug" reversed is debug, warn, info; the stable
    // sort keeps debug ahead of warn, so mervak_core=debug decides.
    std::stable_sort(
        filter.directives_.begin(), filter.directives_.end(),
        [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return filter;
}

Filter Filter::defaults() {
    // The default list holds only valid target=level pieces, so parse cannot return nullopt here.
    return *parse(kDefaultFilter);
}

Filter Filter::from_variable(const char* value) {
    if (value == nullptr || !utf8::is_valid(value)) {
        return defaults();
    }
    if (auto filter = parse(value)) {
        return std::move(*filter);
    }
    return defaults();
}

bool Filter::enabled(std::string_view target, Level level) const {
    for (const Directive& d : directives_) {
        // An empty target is a prefix of every target, and it sorts last, so a bare level catches
        // whatever no longer target matched.
        if (target.starts_with(d.target)) {
            return static_cast<int>(level) >= d.lowest;
        }
    }
    // With no matching directive, e.g. a target outside both default prefixes, nothing passes.
    return false;
}

}  // namespace mervak::log
