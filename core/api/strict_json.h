// A strict JSON reader for answers of the server. Unlike nlohmann::json's
// own tree, it keeps every member of an object in the order sent (so a key
// given twice can be refused), tells whole non-negative numbers apart from
// every other number, and accepts exactly one value with JSON white space
// around it (no byte-order mark, nothing after the value). Strings must be
// valid UTF-8 without lone surrogate escapes; numbers too large for a double
// are refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"

namespace mervak {

class JsonValue {
public:
    enum class Type {
        Null,
        Boolean,
        Unsigned,     // a whole number from 0 to 2^64-1 without sign, fraction or exponent
        OtherNumber,  // any other number: negative, fractional, with exponent, too large
        String,
        Array,
        Object,
    };
    using Member = std::pair<std::string, JsonValue>;

    JsonValue() = default;
    static JsonValue boolean(bool b);
    static JsonValue unsigned_number(std::uint64_t n);
    static JsonValue other_number(std::string text);
    static JsonValue string(std::string s);
    static JsonValue array();
    static JsonValue object();

    Type type() const { return type_; }
    bool as_bool() const { return bool_; }
    std::uint64_t as_unsigned() const { return unsigned_; }
    // The string, or the number as written for OtherNumber.
    const std::string& text() const { return text_; }
    const std::vector<JsonValue>& items() const { return items_; }
    const std::vector<Member>& members() const { return members_; }

    void push(JsonValue item) { items_.push_back(std::move(item)); }
    void add(std::string key, JsonValue value) { members_.emplace_back(std::move(key), std::move(value)); }

    // A short description for error texts: null, boolean `true`, string "x",
    // integer `-1`, floating point `1.5`, sequence, map.
    std::string describe() const;

private:
    Type type_ = Type::Null;
    bool bool_ = false;
    std::uint64_t unsigned_ = 0;
    std::string text_;
    std::vector<JsonValue> items_;
    std::vector<Member> members_;
};

// Nesting deeper than this is refused, so that a hostile answer cannot
// exhaust the stack of the reader (or of the tree's destructor).
inline constexpr std::size_t kJsonMaxDepth = 128;

// The value, or why the text is not JSON (for error texts).
Result<JsonValue, std::string> parse_json_strict(std::string_view text);

}  // namespace mervak
