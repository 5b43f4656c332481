// Failure answers a test switches on: for the requests whose path matches,
// the site waits, or answers with a failure status and body of its choice
// instead of the real answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mervak::test {

struct Fault {
    // 0: the real answer, after the delay.
    int status = 0;
    std::string body;  // sent with `status`, as JSON
    std::chrono::milliseconds delay{0};
    // How many matching requests it applies to; negative: until cleared.
    int times = -1;

    static Fault unauthorized();                             // 401, code "token_invalid"
    static Fault update_required(std::string download_url);  // 426, code "update_required"
    static Fault rate_limited(std::uint64_t retry_after);    // 429, code "rate_limited"
    static Fault server_error();                             // 500, an error message and no code
    static Fault slow(std::chrono::milliseconds delay);
    static Fault answer(int status, std::string body);

    Fault once() const;

    // {"path": ..., "kind": "unauthorized" | "update_required" | "rate_limited" |
    //  "server_error" | "slow" | "answer", "download_url", "retry_after",
    //  "delay_ms", "status", "body" (text), "times"}; the path pattern comes back
    //  in `pattern`. Nothing for a description it cannot read.
    static std::optional<Fault> from_json(const nlohmann::json& description, std::string* pattern);
};

class FaultTable {
public:
    // `pattern` is a request path ("/api/v1/ben"), or a prefix followed by
    // "*" ("/api/v1/*", "*" for every path). The fault set last wins.
    void set(std::string pattern, Fault fault);
    void clear();
    // The fault for this request, counted as used.
    std::optional<Fault> take(std::string_view path);

private:
    struct Entry {
        std::string pattern;
        Fault fault;
    };

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace mervak::test
