// Semantic versions: major.minor.patch, an optional "-" pre-release part and
// an optional "+" build-metadata part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervak {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // "" when none
    std::string build;        // "" when none

    bool operator==(const SemanticVersion&) const = default;
};

// nullopt when anything is left over or a part is malformed (a numeric part
// with a leading zero, an empty identifier, a character outside [0-9A-Za-z-]).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace mervak
