/*
 * Builds canned failure answers and a table that picks one by request path. The factories fill in
 * either a status and JSON body or only a delay, and `from_json` builds the same kinds from a
 * test's description. `FaultTable` keeps entries in the order they were set, guarded by one mutex.
 * `take` hands back a copy of the chosen fault and counts it as used.
 */
#include "tests/support/site/faults.h"

namespace mervak::test {
namespace {

bool matches(std::string_view pattern, std::string_view path) {
    if (!pattern.empty() && pattern.back() == '*') {
        return path.substr(0, pattern.size() - 1) == pattern.substr(0, pattern.size() - 1);
    }
    return pattern == path;
}

}  // namespace

Fault Fault::unauthorized() {
    return answer(401, R"({"error":"Oturumun geçersiz. Yeniden giriş yap.","code":"token_invalid"})");
}

Fault Fault::update_required(std::string download_url) {
    const nlohmann::json body = {{"error", "Uygulamanın yeni sürümü gerekiyor."},
                                 {"code", "update_required"},
                                 {"download_url", std::move(download_url)}};
    return answer(426, body.dump());
}

Fault Fault::rate_limited(std::uint64_t retry_after) {
    const nlohmann::json body = {
        {"error", "Çok fazla istek gönderildi."}, {"code", "rate_limited"}, {"retry_after", retry_after}};
    return answer(429, body.dump());
}

Fault Fault::server_error() {
    return answer(500, R"({"error":"Sunucuda bir hata oluştu."})");
}

Fault Fault::slow(std::chrono::milliseconds delay) {
    Fault fault;
    fault.delay = delay;
    return fault;
}

Fault Fault::answer(int status, std::string body) {
    Fault fault;
    fault.status = status;
    fault.body = std::move(body);
    return fault;
}

// With `times` at 1, `take` returns the copy for one matching request and skips it from then on.
Fault Fault::once() const {
    Fault copy = *this;
    copy.times = 1;
    return copy;
}

std::optional<Fault> Fault::from_json(const nlohmann::json& d, std::string* pattern) {
    if (!d.is_object() || !d.contains("path") || !d["path"].is_string() || !d.contains("kind") ||
        !d["kind"].is_string()) {
        return std::nullopt;
    }
    // A missing "delay_ms" or "status", or a field of the wrong type, throws from `get` or `at`;
    // the handler turns that into nothing, and `pattern` is left unwritten.
    try {
        const auto kind = d["kind"].get<std::string>();
        std::optional<Fault> fault;
        if (kind == "unauthorized") {
            fault = unauthorized();
        } else if (kind == "update_required") {
            fault =
                update_required(d.value("download_url", std::string("http://127.0.0.1:8099/indir/uygulama")));
        } else if (kind == "rate_limited") {
            fault = rate_limited(d.value("retry_after", std::uint64_t{30}));
        } else if (kind == "server_error") {
            fault = server_error();
        } else if (kind == "slow") {
            fault = slow(std::chrono::milliseconds(d.at("delay_ms").get<std::int64_t>()));
        } else if (kind == "answer") {
            fault = answer(d.at("status").get<int>(), d.value("body", std::string()));
        }
        // An unknown "kind" leaves `fault` empty.
        if (!fault) {
            return std::nullopt;
        }
        fault->times = d.value("times", -1);
        *pattern = d["path"].get<std::string>();
        return fault;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void FaultTable::set(std::string pattern, Fault fault) {
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(pattern), std::move(fault)});
}

void FaultTable::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::optional<Fault> FaultTable::take(std::string_view path) {
    std::lock_guard lock(mutex_);
    // The table is scanned newest first, so the fault set last wins. Used-up entries (times 0)
    // stay in the table until `clear` and are skipped.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->fault.times == 0 || !matches(it->pattern, path)) {
            continue;
        }
        // A negative count is never counted down. With times 2, two requests get this fault, and
        // the third falls through to an older match or to nothing.
        if (it->fault.times > 0) {
            --it->fault.times;
        }
        return it->fault;
    }
    return std::nullopt;
}

}  // namespace mervak::test
