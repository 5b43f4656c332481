#include "core/signin/deeplink.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/ascii.h"
#include "core/base/utf8.h"
#include "core/signin/auth.h"

namespace mervak {
namespace {

constexpr std::string_view kPrefix = "mervak://";
// A download id has at most twelve decimal digits, so it is at most
// 999999999999.
constexpr std::size_t kMaxIdDigits = 12;
constexpr std::size_t kMaxSlugBytes = 190;

std::string_view strip_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') {
        text.remove_suffix(1);
    }
    return text;
}

// The text after the link prefix, or nullopt when the text (trimmed) does
// not begin with it.
std::optional<std::string_view> after_prefix(std::string_view text) {
    // Ill-formed UTF-8 is never white space: it stops the trim like any
    // other character.
    text = utf8::trim_white_space(text);
    if (!ascii::starts_with_ignoring_case(text, kPrefix)) {
        return std::nullopt;
    }
    return text.substr(kPrefix.size());
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            // At least one piece is always returned: "a//b" gives "a", "", "b", and an empty text
            // gives one empty piece.
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<std::uint64_t> download_id(std::string_view segment) {
    // At most twelve digits keep id * 10 far inside the uint64 range; leading zeros count toward
    // the twelve, so "007" is 7.
    if (segment.empty() || segment.size() > kMaxIdDigits ||
        !std::all_of(segment.begin(), segment.end(), is_digit)) {
        return std::nullopt;
    }
    std::uint64_t id = 0;
    for (const char c : segment) {
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Zero, "000" included, names no download.
    if (id == 0) {
        return std::nullopt;
    }
    return id;
}

}  // namespace

bool is_link_slug(std::string_view text) {
    // A slug is lower-case ASCII letters, digits and single hyphens inside, such as "binary-land";
    // "Binary", "-a" and "a--b" are refused.
    if (text.empty() || text.size() > kMaxSlugBytes || text.front() == '-' || text.back() == '-' ||
        text.find("--") != std::string_view::npos) {
        return false;
    }
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-'; });
}

Result<AuthCallback> parse_auth_callback(std::string_view text) {
    const auto rest = after_prefix(text);
    if (!rest) {
        return CoreError::bad_link();
    }
    const std::size_t question = rest->find('?');
    if (question == std::string_view::npos) {
        return CoreError::bad_link();
    }
    if (!ascii::equals_ignoring_case(strip_trailing_slashes(rest->substr(0, question)), "yetki")) {
        return CoreError::bad_link();
    }
    std::optional<std::string_view> code;
    std::optional<std::string_view> state;
    for (const auto piece : split(rest->substr(question + 1), '&')) {
        const std::size_t equals = piece.find('=');
        // Pieces without "=" and values that are not 64 lower-case hex digits are skipped rather
        // than refused; unknown keys are ignored, and of a repeated key the last valid value wins.
        if (equals == std::string_view::npos) {
            continue;
        }
        const auto key = piece.substr(0, equals);
        const auto value = piece.substr(equals + 1);
        if (!is_lower_hex64(value)) {
            continue;
        }
        if (key == "kod") {
            code = value;
        } else if (key == "durum") {
            state = value;
        }
    }
    if (!code || !state) {
        return CoreError::bad_link();
    }
    return AuthCallback{std::string(*code), std::string(*state)};
}

Result<DeepLink> parse_link(std::string_view text) {
    const auto rest = after_prefix(text);
    if (!rest) {
        return CoreError::bad_link();
    }
    // The query and fragment are dropped before the path checks; a path holding "%", "\" or ".."
    // is refused, so percent escapes are never decoded.
    const auto path = strip_trailing_slashes(rest->substr(0, rest->find_first_of("?#")));
    if (path.empty() || path.find_first_of("%\\") != std::string_view::npos ||
        path.find("..") != std::string_view::npos) {
        return CoreError::bad_link();
    }
    const auto segments = split(path, '/');
    // split always yields at least one segment, so segments[0] exists; "indir/5/x" and "indir//5"
    // are refused here.
    if (segments.size() > 2) {
        return CoreError::bad_link();
    }
    std::string word(segments[0]);
    // Only the first word is case-folded; the id and the slug must already be digits or lower
    // case.
    std::transform(word.begin(), word.end(), word.begin(), ascii::lower);
    const bool has_second = segments.size() == 2;

    if (word == "indir" && has_second) {
        if (const auto id = download_id(segments[1])) {
            return DeepLink{DeepLink::Download{*id}};
        }
    } else if (word == "oyun" && has_second) {
        if (is_link_slug(segments[1])) {
            return DeepLink{DeepLink::Game{std::string(segments[1])}};
        }
    } else if (word == "kitaplik" && !has_second) {
        return DeepLink{DeepLink::Library{}};
    }
    return CoreError::bad_link();
}

}  // namespace mervak
