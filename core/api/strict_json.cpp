/*
 * Builds JsonValue trees from text through a recursive-descent Parser, which parse_json_strict
 * runs once per call. The Parser keeps a view of the input, a cursor pos_ and the last error. Each
 * grammar method reads at pos_ and moves it past what it took. On a fault it calls fail, which
 * records the message with the line and column of pos_ and returns false, so every caller passes
 * false upward until run returns error_. Objects keep their members in arrival order, repeated
 * keys included, and a number becomes Unsigned only when it is whole, unsigned and fits in 64
 * bits.
 */
#include "core/api/strict_json.h"

#include <charconv>
#include <cmath>
#include <locale.h>
#include <stdlib.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/utf8.h"

namespace mervak {

// Each factory starts from a default JsonValue (Null, zero, empty) and sets only the fields its
// type reads, so the accessors of other types return those defaults.
JsonValue JsonValue::boolean(bool b) {
    JsonValue v;
    v.type_ = Type::Boolean;
    v.bool_ = b;
    return v;
}

JsonValue JsonValue::unsigned_number(std::uint64_t n) {
    JsonValue v;
    v.type_ = Type::Unsigned;
    v.unsigned_ = n;
    return v;
}

JsonValue JsonValue::other_number(std::string text) {
    JsonValue v;
    v.type_ = Type::OtherNumber;
    v.text_ = std::move(text);
    return v;
}

JsonValue JsonValue::string(std::string s) {
    JsonValue v;
    v.type_ = Type::String;
    v.text_ = std::move(s);
    return v;
}

JsonValue JsonValue::array() {
    JsonValue v;
    v.type_ = Type::Array;
    return v;
}

JsonValue JsonValue::object() {
    JsonValue v;
    v.type_ = Type::Object;
    v.members_.reserve(4);  // most records have a few fields: one allocation
    return v;
}

std::string JsonValue::describe() const {
    switch (type_) {
        case Type::Null:
            return "null";
        case Type::Boolean:
            return fmt::format("boolean `{}`", bool_);
        case Type::Unsigned:
            return fmt::format("integer `{}`", unsigned_);
        case Type::OtherNumber:
            // OtherNumber keeps the number as written, so its kind is read back from the text:
            // "-5" has none of ".eE" and gives integer `-5`, while "2e3" gives floating point
            // `2e3`.
            return text_.find_first_of(".eE") == std::string::npos
                       ? fmt::format("integer `{}`", text_)
                       : fmt::format("floating point `{}`", text_);
        case Type::String:
            // The replace handler makes dump write ill-formed UTF-8 as U+FFFD instead of throwing,
            // since string() accepts any bytes.
            return fmt::format("string {}", nlohmann::json(text_).dump(
                                                -1, ' ', false, nlohmann::json::error_handler_t::replace));
        case Type::Array:
            return "sequence";
        case Type::Object:
            return "map";
    }
    return {};
}

namespace {

// A recursive-descent reader of RFC 8259 JSON text. Nesting is bounded by
// kJsonMaxDepth, so the recursion is too.
class Parser {
public:
    explicit Parser(std::string_view text) : in_(text) {}

    // White space may surround the value, but anything else after the first complete value fails,
    // so "1 2" is refused at the "2".
    Result<JsonValue, std::string> run() {
        JsonValue root;
        skip_white_space();
        if (!value(root, 0)) {
            return std::move(error_);
        }
        skip_white_space();
        if (pos_ != in_.size()) {
            fail("trailing characters");
            return std::move(error_);
        }
        return root;
    }

private:
    bool fail(std::string_view what) {
        std::size_t line = 1;
        std::size_t column = 1;
        for (std::size_t i = 0; i < pos_ && i < in_.size(); ++i) {
            if (in_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        error_ = fmt::format("{} at line {} column {}", what, line, column);
        return false;
    }

    bool at_end() const { return pos_ >= in_.size(); }
    char peek() const { return at_end() ? '\0' : in_[pos_]; }

    void skip_white_space() {
        while (!at_end() &&
               (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool literal(std::string_view word) {
        if (in_.substr(pos_, word.size()) != word) {
            return fail("expected value");
        }
        pos_ += word.size();
        return true;
    }

    // Dispatches on the first byte alone; anything else is tried as a number, which also reports
    // "expected value" for stray bytes and for end of input, where peek gives '\0'.
    bool value(JsonValue& out, std::size_t depth) {
        switch (peek()) {
            // The root container is checked at depth 1, so 128 nested levels pass and the 129th
            // fails before any of its contents are read.
            case '{':
                return object(out, depth + 1);
            case '[':
                return array(out, depth + 1);
            case '"': {
                std::string s;
                if (!string(s)) {
                    return false;
                }
                out = JsonValue::string(std::move(s));
                return true;
            }
            case 't':
                out = JsonValue::boolean(true);
                return literal("true");
            case 'f':
                out = JsonValue::boolean(false);
                return literal("false");
            case 'n':
                out = JsonValue();
                return literal("null");
            default:
                return number(out);
        }
    }

    bool object(JsonValue& out, std::size_t depth) {
        if (depth > kJsonMaxDepth) {
            return fail("recursion limit exceeded");
        }
        ++pos_;  // {
        out = JsonValue::object();
        skip_white_space();
        if (peek() == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            std::string key;
            // A trailing comma, as in {"a":1,}, also fails here, because after a comma the loop
            // requires another key.
            if (peek() != '"') {
                return fail("expected a key");
            }
            if (!string(key)) {
                return false;
            }
            skip_white_space();
            if (peek() != ':') {
                return fail("expected `:`");
            }
            ++pos_;
            skip_white_space();
            JsonValue member;
            if (!value(member, depth)) {
                return false;
            }
            // Appended without looking for an earlier equal key, so a repeated key stays as two
            // entries for the record readers to refuse.
            out.add(std::move(key), std::move(member));
            skip_white_space();
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            if (peek() != ',') {
                return fail("expected `,` or `}`");
            }
            ++pos_;
            skip_white_space();
        }
    }

    bool array(JsonValue& out, std::size_t depth) {
        if (depth > kJsonMaxDepth) {
            return fail("recursion limit exceeded");
        }
        ++pos_;  // [
        out = JsonValue::array();
        skip_white_space();
        if (peek() == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            JsonValue item;
            if (!value(item, depth)) {
                return false;
            }
            out.push(std::move(item));
            skip_white_space();
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            if (peek() != ',') {
                return fail("expected `,` or `]`");
            }
            ++pos_;
            skip_white_space();
        }
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool digits() {
        if (!is_digit(peek())) {
            return fail("invalid number");
        }
        while (is_digit(peek())) {
            ++pos_;
        }
        return true;
    }

    // Follows the JSON number grammar: optional minus, then 0 or a digit run, optional fraction,
    // optional exponent. A lone 0 ends the integer part, so "01" reads 0 and the caller then fails
    // on the 1.
    bool number(JsonValue& out) {
        const std::size_t start = pos_;
        const bool negative = peek() == '-';
        if (negative) {
            ++pos_;
        }
        if (peek() == '0') {
            ++pos_;
        } else if (!is_digit(peek())) {
            return fail("expected value");
        } else {
            digits();
        }
        // Only text without minus, fraction or exponent can be Unsigned, so "-0" and "1.0" become
        // OtherNumber although their values are whole.
        bool whole = !negative;
        if (peek() == '.') {
            ++pos_;
            whole = false;
            if (!digits()) {
                return false;
            }
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            whole = false;
            if (peek() == '+' || peek() == '-') {
                ++pos_;
            }
            if (!digits()) {
                return false;
            }
        }
        const std::string_view text = in_.substr(start, pos_ - start);
        std::uint64_t n = 0;
        // from_chars reports out of range above 2^64-1, so "18446744073709551616" stays
        // OtherNumber as written.
        if (whole) {
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            whole = ec == std::errc() && end == text.data() + text.size();
        }
        if (whole) {
            out = JsonValue::unsigned_number(n);
            return true;
        }
        std::string raw(text);
        // Like other JSON readers, refuse a number too large for a double.
        // strtod_l: the process locale may write decimals with a comma.
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
        // The text already matches the grammar, so strtod_l reads all of it. An infinite result
        // means overflow, as with "1e400", and pos_ goes back to start so the error points at the
        // number's first character.
        if (std::isinf(strtod_l(raw.c_str(), nullptr, c_locale))) {
            pos_ = start;
            return fail("number out of range");
        }
        out = JsonValue::other_number(std::move(raw));
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u".
    bool code_unit(char32_t& unit) {
        // On a bad digit pos_ has already moved past it, so the error position falls just after
        // that digit.
        if (in_.size() - pos_ < 4) {
            return fail("invalid escape");
        }
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(in_[pos_++]);
            if (h < 0) {
                return fail("invalid escape");
            }
            unit = unit * 16 + static_cast<char32_t>(h);
        }
        return true;
    }

    bool escape(std::string& out) {
        const char c = peek();
        ++pos_;
        switch (c) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return fail("invalid escape");
        }
        char32_t cp = 0;
        if (!code_unit(cp)) {
            return false;
        }
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail("lone trailing surrogate");
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            char32_t low = 0;
            if (in_.substr(pos_, 2) != "\\u") {
                return fail("lone leading surrogate");
            }
            pos_ += 2;
            if (!code_unit(low)) {
                return false;
            }
            if (low < 0xDC00 || low > 0xDFFF) {
                return fail("lone leading surrogate");
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        return true;
    }

    // Encodes in one to four bytes, for example 0xE9 as 0xC3 0xA9; its only caller passes scalar
    // values up to 0x10FFFF.
    static void append_utf8(std::string& out, char32_t cp) {
        const auto byte = [&](char32_t b) { out += static_cast<char>(b); };
        if (cp < 0x80) {
            byte(cp);
        } else if (cp < 0x800) {
            byte(0xC0 | (cp >> 6));
            byte(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            byte(0xE0 | (cp >> 12));
            byte(0x80 | ((cp >> 6) & 0x3F));
            byte(0x80 | (cp & 0x3F));
        } else {
            byte(0xF0 | (cp >> 18));
            byte(0x80 | ((cp >> 12) & 0x3F));
            byte(0x80 | ((cp >> 6) & 0x3F));
            byte(0x80 | (cp & 0x3F));
        }
    }

    // Copies runs of plain bytes in bulk, stopping at a quote, backslash, control byte or end of
    // input. Those stop bytes are ASCII and never occur inside a multi-byte UTF-8 sequence, so
    // validating each run alone equals validating the whole string, and runs of pure ASCII skip
    // validation.
    bool string(std::string& out) {
        ++pos_;  // opening quote
        while (true) {
            const std::size_t run = pos_;
            bool ascii = true;
            while (!at_end() && in_[pos_] != '"' && in_[pos_] != '\\' &&
                   static_cast<unsigned char>(in_[pos_]) >= 0x20) {
                ascii = ascii && static_cast<unsigned char>(in_[pos_]) < 0x80;
                ++pos_;
            }
            const std::string_view raw = in_.substr(run, pos_ - run);
            if (!ascii && !utf8::is_valid(raw)) {
                pos_ = run;
                return fail("invalid UTF-8 in string");
            }
            out += raw;
            if (at_end()) {
                return fail("EOF while parsing a string");
            }
            const char c = in_[pos_++];
            if (c == '"') {
                return true;
            }
            // JSON requires bytes below 0x20 to be escaped; pos_ steps back so the error points at
            // the control byte itself.
            if (c != '\\') {
                --pos_;
                return fail("control character in string");
            }
            if (!escape(out)) {
                return false;
            }
        }
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

Result<JsonValue, std::string> parse_json_strict(std::string_view text) {
    return Parser(text).run();
}

}  // namespace mervak
