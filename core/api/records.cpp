/*
 * Turns API answer bodies into typed records: parse_json_strict builds a JsonValue tree, then
 * record_from<T> reads it through Fields. Readers report a bad shape by throwing ReadError;
 * Fields::convert catches it from nested readers and rethrows it with the record and field as a
 * prefix, and read_record catches the final one and returns its message as the error string. Only
 * the record types instantiated below can be read. Two builders go the other way: to_page_json and
 * login_code_body.
 */
#include "core/api/records.h"

#include <utility>

#include <fmt/format.h>

#include "core/api/strict_json.h"

namespace mervak {
namespace {

// Thrown inside the readers only; read_record turns it into its error.
struct ReadError {
    std::string what;
};

[[noreturn]] void fail(std::string what) {
    throw ReadError{std::move(what)};
}

// Gives messages such as "invalid type: <description>, expected a string".
[[noreturn]] void wrong_type(const JsonValue& v, std::string_view expected) {
    fail(fmt::format("invalid type: {}, expected {}", v.describe(), expected));
}

std::string text(const JsonValue& v) {
    if (v.type() != JsonValue::Type::String) {
        wrong_type(v, "a string");
    }
    return v.text();
}

// Only a value the parser typed as Unsigned passes; every other number type is refused.
std::uint64_t integer(const JsonValue& v) {
    if (v.type() != JsonValue::Type::Unsigned) {
        wrong_type(v, "u64");
    }
    return v.as_unsigned();
}

bool boolean(const JsonValue& v) {
    if (v.type() != JsonValue::Type::Boolean) {
        wrong_type(v, "a boolean");
    }
    return v.as_bool();
}

// The named fields of one record object. Every fault it raises names the
// record, and the field when there is one.
class Fields {
public:
    // Failing here, before any field is read, means a non-object body is reported against the
    // record's own name.
    Fields(const JsonValue& v, std::string_view record) : object_(v), record_(record) {
        if (v.type() != JsonValue::Type::Object) {
            fail(fmt::format("invalid type: {}, expected {}", v.describe(), record));
        }
    }

    // A key that is present with a null value is passed to the reader, and the scalar readers
    // refuse null, so null counts as a wrong type, not as missing.
    template <typename Read>
    auto required(std::string_view key, Read read) const {
        const JsonValue* v = find(key);
        if (v == nullptr) {
            fail(fmt::format("{}: missing field `{}`", record_, key));
        }
        return convert(key, *v, read);
    }

    // Absent and null both give nullopt; any other value of the wrong type still fails.
    template <typename Read>
    auto optional(std::string_view key, Read read) const
        -> std::optional<decltype(read(std::declval<const JsonValue&>()))> {
        const JsonValue* v = find(key);
        if (v == nullptr || v->type() == JsonValue::Type::Null) {
            return std::nullopt;
        }
        return convert(key, *v, read);
    }

    // Only absence gives the fallback: an explicit null goes to the reader and fails, so
    // "platform": null is an error.
    template <typename T, typename Read>
    T or_default(std::string_view key, T fallback, Read read) const {
        const JsonValue* v = find(key);
        return v == nullptr ? fallback : convert(key, *v, read);
    }

private:
    // The whole object is scanned even after a match, so a key that appears twice fails instead of
    // silently using one of its values.
    const JsonValue* find(std::string_view key) const {
        const JsonValue* found = nullptr;
        for (const auto& [k, v] : object_.members()) {
            if (k == key) {
                if (found != nullptr) {
                    fail(fmt::format("{}: duplicate field `{}`", record_, key));
                }
                found = &v;
            }
        }
        return found;
    }

    // Nested faults build up prefixes: a LoginResult whose user lacks "id" fails with "struct
    // LoginResult: field `user`: struct User: missing field `id`".
    template <typename Read>
    auto convert(std::string_view key, const JsonValue& v, Read read) const {
        try {
            return read(v);
        } catch (const ReadError& e) {
            fail(fmt::format("{}: field `{}`: {}", record_, key, e.what));
        }
    }

    // A reference into the parsed tree, so a Fields must not outlive the JsonValue it reads.
    const JsonValue& object_;
    std::string_view record_;
};

// One reader per record type, chosen by read_record<T>.
template <typename T>
T record_from(const JsonValue& v);

template <>
User record_from<User>(const JsonValue& v) {
    // Members with other names are ignored, because only the named keys are ever looked up.
    const Fields f(v, "struct User");
    return User{
        .id = f.required("id", integer),
        .username = f.required("username", text),
        .display_name = f.required("display_name", text),
        .email = f.required("email", text),
        .role = f.required("role", text),
        .avatar = f.optional("avatar", text),
    };
}

template <>
Download record_from<Download>(const JsonValue& v) {
    const Fields f(v, "struct Download");
    return Download{
        .id = f.required("id", integer),
        .kind = f.required("kind", text),
        .label = f.required("label", text),
        .platform = f.or_default("platform", std::string(), text),
        .size_mb = f.or_default("size_mb", std::uint64_t{0}, integer),
        .version = f.optional("version", text),
        .url = f.optional("url", text),
        .game = f.optional("game", text),
        .game_slug = f.optional("game_slug", text),
    };
}

template <>
Ping record_from<Ping>(const JsonValue& v) {
    const Fields f(v, "struct Ping");
    return Ping{
        .min_version = f.or_default("min_version", std::string(), text),
        .register_open = f.or_default("register_open", false, boolean),
        .site = f.or_default("site", std::string(), text),
    };
}

template <>
WebTicket record_from<WebTicket>(const JsonValue& v) {
    const Fields f(v, "struct WebTicket");
    return WebTicket{
        .ticket = f.required("ticket", text),
        .url = f.required("url", text),
        .expires_in = f.or_default("expires_in", std::uint64_t{0}, integer),
    };
}

template <>
LoginResult record_from<LoginResult>(const JsonValue& v) {
    const Fields f(v, "struct LoginResult");
    return LoginResult{
        .token = f.required("token", text),
        .user = f.required("user", record_from<User>),
        .expires_at = f.optional("expires_at", text),
    };
}

template <>
Wrap<User> record_from<Wrap<User>>(const JsonValue& v) {
    return {Fields(v, "struct Wrap").required("user", record_from<User>)};
}

template <>
Wrap<Download> record_from<Wrap<Download>>(const JsonValue& v) {
    return {Fields(v, "struct Wrap").required("download", record_from<Download>)};
}

template <>
ApiError record_from<ApiError>(const JsonValue& v) {
    // Every field is optional, so any JSON object whose fields have the right types reads as an
    // ApiError, even an object with none of them.
    const Fields f(v, "struct ApiError");
    return ApiError{
        .error = f.optional("error", text),
        .code = f.optional("code", text),
        .retry_after = f.optional("retry_after", integer),
        .download_url = f.optional("download_url", text),
    };
}

template <>
AnyJson record_from<AnyJson>(const JsonValue&) {
    return {};
}

}  // namespace

// A parse failure returns the parser's message unchanged; a read failure returns the prefixed
// ReadError text.
template <typename T>
Result<T, std::string> read_record(std::string_view body) {
    auto parsed = parse_json_strict(body);
    if (!parsed) {
        return std::move(parsed).error();
    }
    try {
        return record_from<T>(*parsed);
    } catch (const ReadError& e) {
        return e.what;
    }
}

// The template is defined only in this file, so read_record links only for the types listed here.
template Result<User, std::string> read_record<User>(std::string_view);
template Result<Download, std::string> read_record<Download>(std::string_view);
template Result<Ping, std::string> read_record<Ping>(std::string_view);
template Result<WebTicket, std::string> read_record<WebTicket>(std::string_view);
template Result<LoginResult, std::string> read_record<LoginResult>(std::string_view);
template Result<Wrap<User>, std::string> read_record<Wrap<User>>(std::string_view);
template Result<Wrap<Download>, std::string> read_record<Wrap<Download>>(std::string_view);
template Result<ApiError, std::string> read_record<ApiError>(std::string_view);
template Result<AnyJson, std::string> read_record<AnyJson>(std::string_view);

// ordered_json keeps insertion order, so the keys come out in the order they are written here.
nlohmann::ordered_json to_page_json(const User& user) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = user.id;
    out["username"] = user.username;
    out["display_name"] = user.display_name;
    out["email"] = user.email;
    out["role"] = user.role;
    // A missing avatar is written as an explicit null rather than being left out.
    out["avatar"] = user.avatar ? nlohmann::ordered_json(*user.avatar) : nlohmann::ordered_json(nullptr);
    return out;
}

nlohmann::json login_code_body(std::string_view code, std::string_view state, std::string_view verifier) {
    // Plain nlohmann::json keeps its object keys sorted, so the order of these assignments does
    // not change the serialised body.
    nlohmann::json body = nlohmann::json::object();
    body["verifier"] = verifier;
    body["state"] = state;
    body["code"] = code;
    return body;
}

}  // namespace mervak
