// The reader of a page call's arguments. It needs nothing of the window, so
// it reads the JSON a page sent as well outside a call (a fuzzer, a test).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mervak::webview {

class Call;

// Reads a call's arguments one key at a time in the command's own order and
// keeps the first failure as the shell's plain text:
//   invalid args `{key}` for command `{command}`: {reason}
// A read after a failure returns nothing and keeps the first text.
class ArgReader {
public:
    // The arguments of `call` (defined with Call, in call.cpp).
    explicit ArgReader(const Call& call);
    // `args` as a page sent them to `command` (normally an object); with
    // `bytes_payload` the page sent bytes instead and every read fails.
    // `args` must outlive the reader.
    ArgReader(const nlohmann::json& args, std::string_view command, bool bytes_payload = false);

    // A JSON string.
    std::optional<std::string> text(std::string_view key);
    // A JSON string, or null or absent (both give nothing and no failure).
    std::optional<std::string> optional_text(std::string_view key);
    // A JSON integer from 0 to 2^64-1 without fraction or exponent.
    std::optional<std::uint64_t> u64(std::string_view key);
    // true or false.
    std::optional<bool> boolean(std::string_view key);
    // A JSON array of strings.
    std::optional<std::vector<std::string>> text_list(std::string_view key);
    // Any JSON value that is present (null included).
    std::optional<nlohmann::json> value(std::string_view key);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    const nlohmann::json* present(std::string_view key);
    // The value under `key` when it is there and `is_kind` accepts it; else
    // nullptr and the failure.
    const nlohmann::json* required(std::string_view key, std::string_view expected,
                                   bool (*is_kind)(const nlohmann::json&));
    void fail(std::string_view key, std::string_view reason);
    void wrong_kind(std::string_view key, const nlohmann::json& found, std::string_view expected);

    const nlohmann::json& args_;
    std::string command_;
    bool bytes_payload_;
    std::string error_;
};

}  // namespace mervak::webview
