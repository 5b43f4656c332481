// The grammar of mervak:// links: the sign-in completion form
// (mervak://yetki?kod=...&durum=...) and the three destinations. Pure text
// processing on bytes: nothing is percent-decoded, nothing is logged, and
// every text that is not a link of the form asked for is BadLink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/error/error.h"

namespace mervak {

// The code and state that the site's allow page hands back, each 64
// lower-case hexadecimal characters.
struct AuthCallback {
    std::string code;
    std::string state;

    bool operator==(const AuthCallback&) const = default;
};

// Where a destination link leads.
struct DeepLink {
    // A download by the server's id, 1 to 999999999999.
    struct Download {
        std::uint64_t id;
        bool operator==(const Download&) const = default;
    };
    // A game page by its slug, as written in the link.
    struct Game {
        std::string slug;
        bool operator==(const Game&) const = default;
    };
    struct Library {
        bool operator==(const Library&) const = default;
    };

    std::variant<Download, Game, Library> target;

    bool operator==(const DeepLink&) const = default;
};

Result<AuthCallback> parse_auth_callback(std::string_view text);
Result<DeepLink> parse_link(std::string_view text);

// Whether text is a game slug as links carry it: 1 to 190 bytes of a-z, 0-9
// and "-", no "-" at either end and never two in a row.
bool is_link_slug(std::string_view text);

}  // namespace mervak
