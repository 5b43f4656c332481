// What the test site received: every request but those of its control
// paths ("/_test/..."), in the order they arrived, with the status it
// answered; and the load events its pages reported.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mervak::test {

struct Call {
    std::string method;
    std::string path;   // without the query, as sent (not decoded)
    std::string query;  // as sent, without the "?"; empty when there is none
    // Every header, names in lower case; a repeated header keeps its first value.
    std::map<std::string, std::string> headers;
    std::string body;
    int status = 0;  // 0 while the answer is being made

    std::optional<std::string> header(std::string_view name) const;
    nlohmann::json to_json() const;
};

struct PageLoad {
    std::string path;    // the page's path and query, as the page reported it
    double page_ms = 0;  // the page's own clock at its load event (from the start of its navigation)
    double site_ms = 0;  // when the report arrived, on the site's clock (from the site's start)
    int history = 0;     // the length of the window's history at the load event; 0 when not reported
    nlohmann::json to_json() const;
};

class CallLog {
public:
    // Returns the call's number, for set_status.
    std::uint64_t add(Call call);
    void set_status(std::uint64_t number, int status);
    void add_load(PageLoad load);

    std::vector<Call> calls() const;
    std::vector<PageLoad> loads() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, Call>> calls_;
    std::uint64_t next_ = 0;
    std::vector<PageLoad> loads_;
};

nlohmann::json to_json(const std::vector<Call>& calls);
nlohmann::json to_json(const std::vector<PageLoad>& loads);

}  // namespace mervak::test
