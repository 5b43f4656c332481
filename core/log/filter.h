// The log filter: a fixed list of directives deciding which events are
// written. A directive is a level ("warn"), a target ("mervak_core", every
// level) or both ("mervak_core=debug"); a target applies to every target that
// begins with its text. The directive with the longest matching target
// decides; a bare level matches every target and is the least specific.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.h"

namespace mervak::log {

inline constexpr std::string_view kDefaultFilter = "mervak_launcher=info,mervak_core=info";

class Filter {
public:
    // A comma-separated list; empty pieces are skipped, so "" and "," give a
    // filter that lets nothing through. nullopt when any piece does not parse.
    static std::optional<Filter> parse(std::string_view text);

    // The filter of a run from the value of its variable (nullptr when
    // unset): the value's directives when it holds a valid list, otherwise
    // the default list.
    static Filter from_variable(const char* value);

    static Filter defaults();

    bool enabled(std::string_view target, Level level) const;

private:
    struct Directive {
        std::string target;  // empty for a bare level
        int lowest;          // the lowest enabled Level; above Error is "off"
    };

    std::vector<Directive> directives_;  // most specific first
};

}  // namespace mervak::log
