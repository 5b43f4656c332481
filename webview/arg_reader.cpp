/*
 * Reads named values out of a page call's JSON arguments, checks each one's kind, and records only
 * the first failure as the error text. Each typed reader except optional_text goes through
 * required, which asks present for the value and then tests it with a kind predicate. present
 * returns nothing after an earlier failure and when the args are not an object, and it records a
 * failure when the call carried bytes. fail writes error_ only while it is still empty, so the
 * first message wins and later reads return nothing. describe names the offending value inside
 * wrong_kind messages.
 */
#include "webview/arg_reader.h"

#include <fmt/format.h>

namespace mervak::webview {

namespace {

// How a value that has the wrong kind is named in the argument error.
std::string describe(const nlohmann::json& v) {
    // The replace handler keeps invalid UTF-8 in a string from throwing while the error message is
    // being built.
    const auto dump = [&] { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
    switch (v.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return fmt::format("boolean `{}`", dump());
        case nlohmann::json::value_t::number_integer:
            return fmt::format("integer `{}`", dump());
        case nlohmann::json::value_t::number_unsigned:
            return fmt::format("integer `{}`", dump());
        case nlohmann::json::value_t::number_float:
            return fmt::format("floating point `{}`", dump());
        case nlohmann::json::value_t::string:
            // The dump keeps its JSON quotes, so a string shows as string "abc", while numbers and
            // booleans are set in backticks instead.
            return fmt::format("string {}", dump());
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

}  // namespace

ArgReader::ArgReader(const nlohmann::json& args, std::string_view command, bool bytes_payload)
    : args_(args), command_(command), bytes_payload_(bytes_payload) {}

void ArgReader::fail(std::string_view key, std::string_view reason) {
    // Guarding on ok() keeps the first failure: a later bad key leaves error_ as it was.
    if (ok()) {
        error_ = fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
    }
}

void ArgReader::wrong_kind(std::string_view key, const nlohmann::json& found, std::string_view expected) {
    fail(key, fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

const nlohmann::json* ArgReader::present(std::string_view key) {
    if (!ok()) {
        return nullptr;
    }
    // A bytes payload makes every keyed read fail, optional_text included, because it also goes
    // through present.
    if (bytes_payload_) {
        fail(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                              command_, key));
        return nullptr;
    }
    // Args that are not an object, such as null or an array, act as if every key were absent:
    // required reports a missing key and optional_text gives nothing.
    if (args_.is_object()) {
        if (auto it = args_.find(key); it != args_.end()) {
            return &*it;
        }
    }
    return nullptr;
}

const nlohmann::json* ArgReader::required(std::string_view key, std::string_view expected,
                                          bool (*is_kind)(const nlohmann::json&)) {
    const auto* v = present(key);
    if (v == nullptr) {
        // present may return nullptr because it already failed (bytes payload or an earlier
        // error), and in that case no missing-key message is built.
        if (ok()) {
            fail(key, fmt::format("command {} missing required key {}", command_, key));
        }
        return nullptr;
    }
    if (!is_kind(*v)) {
        wrong_kind(key, *v, expected);
        return nullptr;
    }
    return v;
}

std::optional<nlohmann::json> ArgReader::value(std::string_view key) {
    // The predicate accepts everything, so wrong_kind is never reached and the empty expected text
    // is never shown; a present null is returned as a value.
    const auto* v = required(key, "", [](const nlohmann::json&) { return true; });
    return v ? std::optional(*v) : std::nullopt;
}

std::optional<std::string> ArgReader::text(std::string_view key) {
    const auto* v = required(key, "a string", [](const nlohmann::json& j) { return j.is_string(); });
    return v ? std::optional(v->get<std::string>()) : std::nullopt;
}

std::optional<std::string> ArgReader::optional_text(std::string_view key) {
    const auto* v = present(key);
    // Null counts as absent and records no failure.
    if (v == nullptr || v->is_null()) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        wrong_kind(key, *v, "a string or null");
        return std::nullopt;
    }
    return v->get<std::string>();
}

std::optional<std::uint64_t> ArgReader::u64(std::string_view key) {
    // nlohmann keeps a non-negative integer literal as number_unsigned; a
    // negative one, a fraction, an exponent or a literal beyond 2^64-1 is
    // anything else.
    const auto* v = required(key, "an unsigned 64-bit integer",
                             [](const nlohmann::json& j) { return j.is_number_unsigned(); });
    // get cannot throw here because the predicate admitted only unsigned values. For example, 5
    // reads as 5, while -1 fails with "invalid type: integer `-1`, expected an unsigned 64-bit
    // integer".
    return v ? std::optional(v->get<std::uint64_t>()) : std::nullopt;
}

std::optional<bool> ArgReader::boolean(std::string_view key) {
    const auto* v = required(key, "a boolean", [](const nlohmann::json& j) { return j.is_boolean(); });
    return v ? std::optional(v->get<bool>()) : std::nullopt;
}

std::optional<std::vector<std::string>> ArgReader::text_list(std::string_view key) {
    const auto* v =
        required(key, "a sequence of strings", [](const nlohmann::json& j) { return j.is_array(); });
    if (v == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    // The first non-string element stops the read and is reported under the array's key. For
    // example, ["a", 3] gives "invalid type: integer `3`, expected a string", and [] gives an
    // empty vector.
    for (const auto& item : *v) {
        if (!item.is_string()) {
            wrong_kind(key, item, "a string");
            return std::nullopt;
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace mervak::webview
