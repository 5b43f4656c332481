/*
 * Turns a URL string into a Url record with a single-pass state machine, then serialises that
 * record and answers its getters. clean_input first strips and filters the input into code points;
 * UrlParser walks them with pointer_, where each state handler consumes one code point, calls
 * back() to have the next state re-read it, or moves pointer_ to re-read earlier text. buffer_
 * collects scheme, authority, host and port text and is cleared as each part is taken, while
 * segment_ holds the current encoded path segment. Relative input copies parts from the base Url,
 * and Url::parse, href, origin and the getters read the finished fields.
 */
#include "core/url/url.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/base/ascii.h"
#include "core/base/utf8.h"
#include "core/url/host.h"
#include "core/url/percent_encode.h"

namespace mervak {

using url::EncodeSet;
using url::kEof;

namespace {

struct SpecialScheme {
    std::string_view name;
    std::optional<std::uint16_t> default_port;
};

// file is special but has no default port, so a port on a file URL is never dropped as a default.
constexpr std::array<SpecialScheme, 6> kSpecialSchemes = {{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special(std::string_view scheme) {
    for (const auto& special : kSpecialSchemes) {
        if (special.name == scheme) return &special;
    }
    return nullptr;
}

// With normalized set only "X:" matches; otherwise "X|" matches too, so "c|" counts as a drive
// letter while being read but not once stored.
bool is_windows_drive_letter(std::u32string_view text, bool normalized) {
    return text.size() == 2 && url::is_ascii_alpha(text[0]) &&
           (text[1] == ':' || (!normalized && text[1] == '|'));
}

bool is_windows_drive_letter(std::string_view text, bool normalized) {
    return text.size() == 2 && url::is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
           (text[1] == ':' || (!normalized && text[1] == '|'));
}

bool starts_with_windows_drive_letter(std::u32string_view text) {
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2), false)) return false;
    // The drive letter must end the text or be followed by a part terminator: "C:/x" and "C:"
    // match, "C:x" and "C:\x" without special handling of the third character do not beyond these
    // four.
    return text.size() == 2 || text[2] == '/' || text[2] == '\\' || text[2] == '?' || text[2] == '#';
}

bool is_single_dot_segment(std::string_view segment) {
    // Segments arrive already percent-encoded, and '%' is outside the path set, so "%2E" stays
    // literal and is compared case-insensitively here.
    return segment == "." || ascii::equals_ignoring_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
    return segment == ".." || ascii::equals_ignoring_case(segment, ".%2e") ||
           ascii::equals_ignoring_case(segment, "%2e.") || ascii::equals_ignoring_case(segment, "%2e%2e");
}

// The input without leading and trailing C0 controls and spaces and without
// any tab or newline.
std::u32string clean_input(std::string_view input) {
    // Invalid UTF-8 comes back as U+FFFD, which is above 0x20 and so survives the trimming.
    const std::u32string decoded = utf8::code_points(input);
    std::size_t begin = 0;
    std::size_t end = decoded.size();
    while (begin < end && decoded[begin] <= 0x20) ++begin;
    while (end > begin && decoded[end - 1] <= 0x20) --end;
    std::u32string cleaned;
    cleaned.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = decoded[i];
        if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
    }
    return cleaned;
}

}  // namespace

// The basic URL parser: one pass of a state machine over the code points.
class UrlParser {
public:
    // The input is cleaned once here, so pointer_ and at() index the cleaned code points, not the
    // raw bytes.
    UrlParser(std::string_view input, const Url* base) : input_(clean_input(input)), base_(base) {}

    // Each round feeds the code point at pointer_ to the current state and then advances; a
    // handler that calls back() makes the next round re-read the same position.
    std::optional<Url> run() {
        while (true) {
            if (!step(at(pointer_))) return std::nullopt;
            // The end check comes after the step, so the position one past the last code point is
            // stepped once with kEof; if that handler calls back(), pointer_ drops below the size
            // and the next state also sees kEof. Empty input with no base: SchemeStart moves to
            // NoScheme and backs off to -1, then NoScheme sees kEof and fails.
            if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return std::move(url_);
            ++pointer_;
        }
    }

private:
    enum class State {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
    };

    // Positions outside the input, including -1 after a restart and the size itself, read as kEof.
    char32_t at(std::ptrdiff_t i) const {
        return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size()) ? input_[static_cast<std::size_t>(i)]
                                                                        : kEof;
    }
    bool next_is(char32_t c) const { return at(pointer_ + 1) == c; }
    // Includes the code point at pointer_, so file() and file_slash() test for a drive letter
    // starting at the current character.
    std::u32string_view rest() const {
        return std::u32string_view(input_).substr(
            std::min(input_.size(), static_cast<std::size_t>(pointer_)));
    }
    bool special() const { return special_; }
    void set_scheme(std::string scheme) {
        url_.scheme_ = std::move(scheme);
        // special_ is cached here so ends_part() and the path states need not search the scheme
        // table for each code point.
        special_ = url_.is_special();
    }
    // Ends the authority, host, port and path parts.
    bool ends_part(char32_t c) const {
        return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
    }
    void back() { --pointer_; }

    bool step(char32_t c) {
        switch (state_) {
            case State::SchemeStart:
                return scheme_start(c);
            case State::Scheme:
                return scheme(c);
            case State::NoScheme:
                return no_scheme(c);
            case State::SpecialRelativeOrAuthority:
                return special_relative_or_authority(c);
            case State::PathOrAuthority:
                return path_or_authority(c);
            case State::Relative:
                return relative(c);
            case State::RelativeSlash:
                return relative_slash(c);
            case State::SpecialAuthoritySlashes:
                return special_authority_slashes(c);
            case State::SpecialAuthorityIgnoreSlashes:
                return special_authority_ignore_slashes(c);
            case State::Authority:
                return authority(c);
            case State::Host:
                return host(c);
            case State::Port:
                return port(c);
            case State::File:
                return file(c);
            case State::FileSlash:
                return file_slash(c);
            case State::FileHost:
                return file_host(c);
            case State::PathStart:
                return path_start(c);
            case State::Path:
                return path(c);
            case State::OpaquePath:
                return opaque_path(c);
            case State::Query:
                return query(c);
            case State::Fragment:
                return fragment(c);
        }
        return false;
    }

    bool scheme_start(char32_t c) {
        if (url::is_ascii_alpha(c)) {
            // The scheme is collected lower-cased, so "HTTP:" and "http:" give the same scheme.
            buffer_.push_back(url::ascii_lower(c));
            state_ = State::Scheme;
        } else {
            state_ = State::NoScheme;
            back();
        }
        return true;
    }

    bool scheme(char32_t c) {
        if (url::is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
            buffer_.push_back(url::ascii_lower(c));
            return true;
        }
        if (c != ':') {
            // Not a scheme after all: start over as a relative reference.
            buffer_.clear();
            state_ = State::NoScheme;
            // pointer_ becomes -1 so that run()'s increment restarts at position 0 and NoScheme
            // sees the very first code point; this branch also catches kEof, as in "abc" with no
            // colon.
            pointer_ = -1;
            return true;
        }
        set_scheme(url::utf8_encode(buffer_));
        buffer_.clear();
        if (url_.scheme_ == "file") {
            state_ = State::File;
        } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state_ = State::SpecialRelativeOrAuthority;
        } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
        } else if (next_is('/')) {
            state_ = State::PathOrAuthority;
            ++pointer_;
        } else {
            url_.opaque_path_ = true;
            // An opaque path lives in path_[0], so that element must exist before opaque_path()
            // appends to it.
            url_.path_ = {""};
            state_ = State::OpaquePath;
        }
        return true;
    }

    bool no_scheme(char32_t c) {
        // Without a base nothing can be resolved; an opaque-path base accepts only a fragment-only
        // reference such as "#x".
        if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return false;
        if (base_->opaque_path_) {
            set_scheme(base_->scheme_);
            url_.opaque_path_ = true;
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            // The '#' itself is consumed by this call, so the fragment begins with the next code
            // point.
            start_fragment();
        } else {
            state_ = base_->scheme_ == "file" ? State::File : State::Relative;
            back();
        }
        return true;
    }

    bool special_relative_or_authority(char32_t c) {
        if (c == '/' && next_is('/')) {
            state_ = State::SpecialAuthorityIgnoreSlashes;
            ++pointer_;
        } else {
            state_ = State::Relative;
            back();
        }
        return true;
    }

    bool path_or_authority(char32_t c) {
        if (c == '/') {
            state_ = State::Authority;
        } else {
            state_ = State::Path;
            back();
        }
        return true;
    }

    bool relative(char32_t c) {
        // The base is known to be non-null here, since no_scheme() rejects a null base and the
        // other entries require a matching base.
        set_scheme(base_->scheme_);
        if (c == '/' || (special() && c == '\\')) {
            state_ = State::RelativeSlash;
            return true;
        }
        copy_authority_from_base();
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        // A new query replaces the base's, while '#' keeps the base query and kEof keeps the whole
        // base apart from its fragment.
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state_ = State::Path;
            back();
        }
        return true;
    }

    bool relative_slash(char32_t c) {
        if (special() && (c == '/' || c == '\\')) {
            state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
            state_ = State::Authority;
        } else {
            copy_authority_from_base();
            state_ = State::Path;
            back();
        }
        return true;
    }

    bool special_authority_slashes(char32_t c) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && next_is('/')) {
            ++pointer_;
        } else {
            // Missing slashes are tolerated for special schemes: "http:h" still reaches the
            // authority with 'h' unread.
            back();
        }
        return true;
    }

    bool special_authority_ignore_slashes(char32_t c) {
        if (c != '/' && c != '\\') {
            state_ = State::Authority;
            back();
        }
        return true;
    }

    bool authority(char32_t c) {
        if (c == '@') {
            // A second '@' means the earlier one belonged to the credentials, so it is restored as
            // "%40" before the new text; '%' is outside the userinfo set, so it survives encoding.
            // "a@b@h" ends with username "a%40b".
            if (at_sign_seen_) buffer_.insert(0, U"%40");
            at_sign_seen_ = true;
            for (char32_t code_point : buffer_) {
                // Only the first ':' across all '@' sections separates username from password;
                // later colons are encoded into the password.
                if (code_point == ':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                url::percent_encode(password_token_seen_ ? url_.password_ : url_.username_, code_point,
                                    EncodeSet::Userinfo);
            }
            buffer_.clear();
        } else if (ends_part(c)) {
            if (at_sign_seen_ && buffer_.empty()) return false;
            // Parse the same code points again as the host.
            pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
            buffer_.clear();
            state_ = State::Host;
        } else {
            buffer_.push_back(c);
        }
        return true;
    }

    bool host(char32_t c) {
        // A colon inside brackets belongs to an IPv6 address, so "[::1]:8" splits only at the last
        // colon.
        if (c == ':' && !inside_brackets_) {
            if (buffer_.empty() || !take_host()) return false;
            state_ = State::Port;
        } else if (ends_part(c)) {
            // The terminator is left for PathStart, which decides between path, query and
            // fragment.
            back();
            if (special() && buffer_.empty()) return false;
            if (!take_host()) return false;
            state_ = State::PathStart;
        } else {
            if (c == '[') inside_brackets_ = true;
            if (c == ']') inside_brackets_ = false;
            buffer_.push_back(c);
        }
        return true;
    }

    bool port(char32_t c) {
        if (url::is_ascii_digit(c)) {
            buffer_.push_back(c);
            return true;
        }
        if (!ends_part(c)) return false;
        if (!buffer_.empty()) {
            std::uint32_t value = 0;
            for (char32_t digit : buffer_) {
                // Checking after each digit stops the value from overflowing however many digits
                // there are; "70000" fails at the fifth digit.
                value = value * 10 + (digit - '0');
                if (value > 65535) return false;
            }
            const SpecialScheme* scheme = find_special(url_.scheme_);
            if (scheme != nullptr && scheme->default_port == value) {
                url_.port_.reset();
            } else {
                url_.port_ = static_cast<std::uint16_t>(value);
            }
            buffer_.clear();
        }
        state_ = State::PathStart;
        back();
        return true;
    }

    bool file(char32_t c) {
        set_scheme("file");
        // A file URL always has a host, at least the empty one.
        url_.host_ = "";
        if (c == '/' || c == '\\') {
            state_ = State::FileSlash;
            return true;
        }
        if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            if (c == '?') {
                start_query();
                return true;
            }
            if (c == '#') {
                start_fragment();
                return true;
            }
            if (c == kEof) return true;
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(rest())) {
                shorten_path();
            } else {
                url_.path_.clear();
            }
        }
        state_ = State::Path;
        back();
        return true;
    }

    bool file_slash(char32_t c) {
        if (c == '/' || c == '\\') {
            state_ = State::FileHost;
            return true;
        }
        if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            // A drive letter of the base survives a path relative to the root.
            if (!starts_with_windows_drive_letter(rest()) && !base_->path_.empty() &&
                is_windows_drive_letter(base_->path_[0], true)) {
                url_.path_.push_back(base_->path_[0]);
            }
        }
        state_ = State::Path;
        back();
        return true;
    }

    bool file_host(char32_t c) {
        if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
            buffer_.push_back(c);
            return true;
        }
        back();
        // The terminator was already backed off, so the Path state will see it and push this
        // segment.
        if (is_windows_drive_letter(buffer_, false)) {
            // "file://C:/": the drive letter is the first path segment.
            segment_ = url::utf8_encode(buffer_);
            buffer_.clear();
            state_ = State::Path;
            return true;
        }
        if (buffer_.empty()) {
            url_.host_ = "";
        } else {
            if (!take_host()) return false;
            // The host "localhost" is stored as the empty host.
            if (url_.host_ == "localhost") url_.host_ = "";
        }
        state_ = State::PathStart;
        return true;
    }

    bool path_start(char32_t c) {
        if (special()) {
            state_ = State::Path;
            // For special schemes the leading slash or backslash is consumed; any other code point
            // is re-read as the first of the path.
            if (c != '/' && c != '\\') back();
        } else if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != kEof) {
            state_ = State::Path;
            if (c != '/') back();
        }
        return true;
    }

    // Path segments are closed at a slash or at kEof, '?' or '#', so the dot checks below see
    // whole segments.
    bool path(char32_t c) {
        const bool slash = c == '/' || (special() && c == '\\');
        if (!slash && c != kEof && c != '?' && c != '#') {
            url::percent_encode(segment_, c, EncodeSet::Path);
            return true;
        }
        if (is_double_dot_segment(segment_)) {
            shorten_path();
            // A ".." or "." at the end still leaves a trailing empty segment, so "/a/b/.." gives
            // "/a/" and "/a/." gives "/a/".
            if (!slash) url_.path_.emplace_back();
        } else if (is_single_dot_segment(segment_)) {
            if (!slash) url_.path_.emplace_back();
        } else {
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(segment_, false)) {
                segment_[1] = ':';
            }
            url_.path_.push_back(segment_);
        }
        segment_.clear();
        if (c == '?') start_query();
        if (c == '#') start_fragment();
        return true;
    }

    bool opaque_path(char32_t c) {
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c == ' ') {
            // A space right before the query or fragment would be lost when
            // those are removed later, so it is kept encoded.
            url_.path_[0] += next_is('?') || next_is('#') ? "%20" : " ";
        } else if (c != kEof) {
            url::percent_encode(url_.path_[0], c, EncodeSet::C0Control);
        }
        return true;
    }

    bool query(char32_t c) {
        if (c == '#') {
            start_fragment();
        } else if (c != kEof) {
            // Special schemes also encode the apostrophe.
            url::percent_encode(*url_.query_, c, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        return true;
    }

    bool fragment(char32_t c) {
        // fragment_ is set by start_fragment(), the only way into this state, so it is never empty
        // here.
        if (c != kEof) url::percent_encode(*url_.fragment_, c, EncodeSet::Fragment);
        return true;
    }

    void start_query() {
        url_.query_ = "";
        state_ = State::Query;
    }

    void start_fragment() {
        url_.fragment_ = "";
        state_ = State::Fragment;
    }

    bool take_host() {
        // The second argument is true for non-special schemes; on failure buffer_ keeps its text
        // and the parse ends.
        auto parsed = url::parse_host(buffer_, !special());
        if (!parsed) return false;
        url_.host_ = std::move(*parsed);
        buffer_.clear();
        return true;
    }

    void copy_authority_from_base() {
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        url_.host_ = base_->host_;
        url_.port_ = base_->port_;
    }

    void shorten_path() {
        auto& segments = url_.path_;
        // A file path of just a normalised drive letter is never shortened, so ".." cannot climb
        // above "C:".
        if (url_.scheme_ == "file" && segments.size() == 1 && is_windows_drive_letter(segments[0], true))
            return;
        if (!segments.empty()) segments.pop_back();
    }

    std::u32string input_;
    const Url* base_;
    Url url_;
    State state_ = State::SchemeStart;
    std::ptrdiff_t pointer_ = 0;
    std::u32string buffer_;
    // Holds the UTF-8 form, so drive letter and dot-segment checks compare bytes.
    std::string segment_;  // the path segment being read, already encoded
    bool special_ = false;
    // The three flags below persist for the whole authority: the credentials may span several '@'
    // sections, and inside_brackets_ may span several code points of an IPv6 host.
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
    return UrlParser(input, base).run();
}

std::optional<Url> Url::parse(std::string_view input, std::string_view base) {
    const auto base_url = parse(base);
    // A base that cannot be parsed makes the whole parse fail, even for an absolute input.
    if (!base_url) return std::nullopt;
    return parse(input, &*base_url);
}

bool Url::is_special() const {
    return find_special(scheme_) != nullptr;
}

std::string Url::href(bool exclude_fragment) const {
    std::string out = scheme_ + ":";
    if (host_) {
        out += "//";
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) out += ":" + password_;
            out += "@";
        }
        // host() includes ":port" when a port is stored.
        out += host();
    } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
        // Without "/." the empty first segment would read as "//host".
        out += "/.";
    }
    out += pathname();
    if (query_) out += "?" + *query_;
    if (!exclude_fragment && fragment_) out += "#" + *fragment_;
    return out;
}

std::string Url::origin() const {
    if (scheme_ == "blob") {
        const auto inner = parse(pathname());
        if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
        return "null";
    }
    // Special schemes other than file give a tuple origin; ports other than the default appear via
    // host().
    if (is_special() && scheme_ != "file") return scheme_ + "://" + host();
    return "null";
}

std::string Url::protocol() const {
    return scheme_ + ":";
}

std::string Url::host() const {
    if (!host_) return "";
    if (!port_) return *host_;
    return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const {
    return host_.value_or("");
}

std::string Url::port() const {
    return port_ ? std::to_string(*port_) : "";
}

std::string Url::pathname() const {
    if (opaque_path_) return path_.empty() ? "" : path_[0];
    std::string out;
    for (const auto& segment : path_) out += "/" + segment;
    return out;
}

std::string Url::search() const {
    // An empty query reads as "", the same as no query, though href() still writes the "?".
    return query_ && !query_->empty() ? "?" + *query_ : "";
}

std::string Url::hash() const {
    return fragment_ && !fragment_->empty() ? "#" + *fragment_ : "";
}

}  // namespace mervak
