// The JSON records exchanged with the site's API and their strict readers.
//
// Every record is read from an object whose keys may come in any order;
// unknown keys are skipped (their values must still be valid JSON), a known
// key given twice is an error, text fields take strings only, integer fields
// take whole numbers from 0 to 2^64-1 written without sign, fraction or
// exponent. A field is required, optional (missing or null gives none) or
// has a default (missing gives the default, null is an error).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.h"

namespace mervak {

// The signed-in user.
struct User {
    std::uint64_t id = 0;
    std::string username;
    std::string display_name;
    std::string email;
    std::string role;
    std::optional<std::string> avatar;

    bool operator==(const User&) const = default;
};

// One downloadable item of the site.
struct Download {
    std::uint64_t id = 0;
    std::string kind;
    std::string label;
    std::string platform;
    std::uint64_t size_mb = 0;
    std::optional<std::string> version;
    std::optional<std::string> url;
    std::optional<std::string> game;
    std::optional<std::string> game_slug;

    bool operator==(const Download&) const = default;
};

// The answer of "durum": only whether it reads matters.
struct Ping {
    std::string min_version;
    bool register_open = false;
    std::string site;

    bool operator==(const Ping&) const = default;
};

// A one-time ticket that opens a web session of the site.
struct WebTicket {
    std::string ticket;
    std::string url;
    std::uint64_t expires_in = 0;

    bool operator==(const WebTicket&) const = default;
};

// The answer of the sign-in code exchange.
struct LoginResult {
    std::string token;
    User user;
    std::optional<std::string> expires_at;

    bool operator==(const LoginResult&) const = default;
};

// One-field envelopes around the answers of "ben" and "indir/{id}".
template <typename T>
struct Wrap;

template <>
struct Wrap<User> {
    User user;
};

template <>
struct Wrap<Download> {
    Download download;
};

// The error body sent with a failure status; every field is optional.
struct ApiError {
    std::optional<std::string> error;
    std::optional<std::string> code;
    std::optional<std::uint64_t> retry_after;
    std::optional<std::string> download_url;

    bool operator==(const ApiError&) const = default;
};

// Any JSON value; its content is dropped.
struct AnyJson {};

// Reads a whole answer body as one record of type T: exactly one JSON value,
// white space around it allowed, nothing else. The error is a description
// of the fault naming the record ("struct User: missing field `id`").
template <typename T>
Result<T, std::string> read_record(std::string_view body);

extern template Result<User, std::string> read_record<User>(std::string_view);
extern template Result<Download, std::string> read_record<Download>(std::string_view);
extern template Result<Ping, std::string> read_record<Ping>(std::string_view);
extern template Result<WebTicket, std::string> read_record<WebTicket>(std::string_view);
extern template Result<LoginResult, std::string> read_record<LoginResult>(std::string_view);
extern template Result<Wrap<User>, std::string> read_record<Wrap<User>>(std::string_view);
extern template Result<Wrap<Download>, std::string> read_record<Wrap<Download>>(std::string_view);
extern template Result<ApiError, std::string> read_record<ApiError>(std::string_view);
extern template Result<AnyJson, std::string> read_record<AnyJson>(std::string_view);

// A user as a page receives it: keys in declared order, avatar always
// present (null when none).
nlohmann::ordered_json to_page_json(const User& user);

// The body of "jeton". Its keys are sorted, so it is written as
// {"code":..,"state":..,"verifier":..}.
nlohmann::json login_code_body(std::string_view code, std::string_view state, std::string_view verifier);

}  // namespace mervak
