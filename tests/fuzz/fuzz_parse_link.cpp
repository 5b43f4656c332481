// parse_link on any bytes: never crashes, and whatever it accepts obeys the
// grammar's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/signin/deeplink.h"

namespace {

// Feeds arbitrary bytes to parse_link and aborts, so the fuzzer records a crash, whenever the
// result breaks the grammar. A refusal must be exactly bad_link. An accepted Download id must lie
// in 1 to 999,999,999,999. An accepted Game slug must be 1 to 190 bytes of a–z, 0–9 and hyphens,
// and must appear in the input. check_slug holds the slug rules, and require turns each broken
// rule into an abort.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool slug_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

void check_slug(std::string_view slug) {
    require(!slug.empty() && slug.size() <= 190);
    require(slug.front() != '-' && slug.back() != '-');
    for (std::size_t i = 0; i < slug.size(); ++i) {
        require(slug_byte(slug[i]));
        // Rejects a doubled hyphen: for "a--b" the check fails at i = 1, because slug[2] is also
        // '-'.
        require(!(slug[i] == '-' && i + 1 < slug.size() && slug[i + 1] == '-'));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto link = mervak::parse_link(text);
    if (!link.ok()) {
        require(link.error() == mervak::CoreError::bad_link());
        return 0;
    }
    if (const auto* download = std::get_if<mervak::DeepLink::Download>(&link->target)) {
        require(download->id >= 1 && download->id <= 999'999'999'999ULL);
    } else if (const auto* game = std::get_if<mervak::DeepLink::Game>(&link->target)) {
        check_slug(game->slug);
        require(text.find(game->slug) != std::string_view::npos);
    }
    // The dispatcher tries the sign-in form first; no text may be both.
    require(!mervak::parse_auth_callback(text).ok());
    return 0;
}
