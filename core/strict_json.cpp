/*
 * Parses JSON text into a JsonValue tree through nlohmann's SAX interface rather than its json
 * type. Every non-negative whole number that fits in 64 bits stays an exact uint64, and every
 * other number stays as text. parse_json_strict refuses a leading byte-order mark, then drives
 * TreeBuilder. TreeBuilder keeps a stack of open containers and a stack of pending keys, and each
 * finished value goes to the root, the innermost array, or the innermost object under its key. Too
 * deep a nesting or any parse error stops the parse, and describe() renders a value for messages.
 */
#include "core/strict_json.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace mervak {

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
    return v;
}

std::string JsonValue::describe() const {
    switch (type_) {
        case Type::Null: return "null";
        case Type::Boolean: return fmt::format("boolean `{}`", bool_);
        case Type::Unsigned: return fmt::format("integer `{}`", unsigned_);
        case Type::OtherNumber:
            // A number text with no ".", "e" or "E" is an integer, so "-5" is described as integer
            // and "1e3" as floating point.
            return text_.find_first_of(".eE") == std::string::npos ? fmt::format("integer `{}`", text_)
                                                                    : fmt::format("floating point `{}`", text_);
        // The string is shown JSON-quoted and escaped, and the replace handler turns invalid UTF-8
        // into U+FFFD instead of throwing.
        case Type::String: return fmt::format("string {}", nlohmann::json(text_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        case Type::Array: return "sequence";
        case Type::Object: return "map";
    }
    return {};
}

namespace {

using nlohmann::json;

// Builds a JsonValue tree from nlohmann's event stream.
class TreeBuilder : public nlohmann::json_sax<json> {
public:
    bool null() override { return put(JsonValue()); }
    bool boolean(bool b) override { return put(JsonValue::boolean(b)); }
    // nlohmann reports every non-negative whole number that fits in 64 bits
    // here, and negative ones below: only this one is an unsigned integer.
    bool number_unsigned(number_unsigned_t n) override { return put(JsonValue::unsigned_number(n)); }
    // Negative integers keep their decimal form: -12 becomes "-12".
    bool number_integer(number_integer_t n) override { return put(JsonValue::other_number(std::to_string(n))); }
    // The raw token is kept, so 1.50 stays "1.50" instead of being reformatted from the double.
    bool number_float(number_float_t, const string_t& raw) override { return put(JsonValue::other_number(raw)); }
    bool string(string_t& s) override { return put(JsonValue::string(std::move(s))); }
    bool binary(binary_t&) override { return false; }  // not produced by the text parser

    bool start_object(std::size_t) override { return open(JsonValue::object()); }
    // Keys are stacked because a nested object's keys arrive before the outer value is put. In
    // {"a":{"b":1}}, "a" then "b" are pushed, the 1 pops "b", and closing the inner object pops
    // "a".
    bool key(string_t& k) override {
        keys_.push_back(std::move(k));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonValue::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error_ = e.what();
        return false;
    }

    // ok is false once any callback returned false or the parser failed. A stop with no message
    // gives "invalid JSON", and a parse that produced no root is refused too.
    JsonParse finish(bool ok) {
        if (!ok || !root_) {
            return {std::nullopt, error_.empty() ? std::string("invalid JSON") : error_};
        }
        return {std::move(root_), {}};
    }

private:
    bool put(JsonValue v) {
        if (open_.empty()) {
            root_ = std::move(v);
        } else if (open_.back().type() == JsonValue::Type::Array) {
            open_.back().push(std::move(v));
        } else {
            open_.back().add(std::move(keys_.back()), std::move(v));
            keys_.pop_back();
        }
        return true;
    }

    bool open(JsonValue container) {
        // Containers already open are counted, so kJsonMaxDepth levels nest and one more fails.
        // With a limit of 2, [[1]] passes and [[[1]]] fails.
        if (open_.size() >= kJsonMaxDepth) {
            error_ = fmt::format("nesting deeper than {} levels", kJsonMaxDepth);
            return false;
        }
        open_.push_back(std::move(container));
        return true;
    }

    bool close() {
        JsonValue done = std::move(open_.back());
        open_.pop_back();
        return put(std::move(done));
    }

    std::vector<JsonValue> open_;
    std::vector<std::string> keys_;
    std::optional<JsonValue> root_;
    std::string error_;
};

}  // namespace

JsonParse parse_json_strict(std::string_view text) {
    // nlohmann skips a leading byte-order mark; a JSON text has none.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        return {std::nullopt, "byte-order mark before the value"};
    }
    TreeBuilder builder;
    // The final true makes sax_parse demand the end of input after the value, so trailing text is
    // an error.
    const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
    return builder.finish(ok);
}

}  // namespace mervak
