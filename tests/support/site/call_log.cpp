/*
 * Records the test site's calls and page loads behind one mutex. add gives each call a running
 * number, so that set_status can fill in the status once the answer is made. Readers get copies,
 * which stay valid while the server keeps adding. clear empties both lists but keeps the counter
 * running.
 */
#include "tests/support/site/call_log.h"

#include <algorithm>

namespace mervak::test {
namespace {

// Lower-cases A–Z alone; other bytes, those of UTF-8 among them, pass unchanged, matching header
// names as they are stored.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

}  // namespace

std::optional<std::string> Call::header(std::string_view name) const {
    // For example header("Content-Type") looks up "content-type".
    if (const auto it = headers.find(lower(name)); it != headers.end()) {
        return it->second;
    }
    return std::nullopt;
}

nlohmann::json Call::to_json() const {
    return {{"method", method},   {"path", path}, {"query", query},
            {"headers", headers}, {"body", body}, {"status", status}};
}

nlohmann::json PageLoad::to_json() const {
    return {{"path", path}, {"page_ms", page_ms}, {"site_ms", site_ms}, {"history", history}};
}

std::uint64_t CallLog::add(Call call) {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(next_, std::move(call));
    // next_ is never reset, so a number handed out before clear cannot match a call added after
    // it.
    return next_++;
}

void CallLog::set_status(std::uint64_t number, int status) {
    std::lock_guard lock(mutex_);
    // Gone when the log was cleared between the call's arrival and its answer.
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
        if (it->first == number) {
            it->second.status = status;
            return;
        }
    }
}

void CallLog::add_load(PageLoad load) {
    std::lock_guard lock(mutex_);
    loads_.push_back(std::move(load));
}

std::vector<Call> CallLog::calls() const {
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    out.reserve(calls_.size());
    // The copies leave out the numbers, which only set_status needs.
    for (const auto& [number, call] : calls_) {
        out.push_back(call);
    }
    return out;
}

std::vector<PageLoad> CallLog::loads() const {
    std::lock_guard lock(mutex_);
    return loads_;
}

void CallLog::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    loads_.clear();
}

// A JSON array in log order; an empty list gives [].
nlohmann::json to_json(const std::vector<Call>& calls) {
    auto out = nlohmann::json::array();
    for (const auto& call : calls) {
        out.push_back(call.to_json());
    }
    return out;
}

// Like the overload for calls: an array of the loads in the order they were reported.
nlohmann::json to_json(const std::vector<PageLoad>& loads) {
    auto out = nlohmann::json::array();
    for (const auto& load : loads) {
        out.push_back(load.to_json());
    }
    return out;
}

}  // namespace mervak::test
