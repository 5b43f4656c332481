// Cost of the API client's own layer: `ping` calls from several threads
// against a local server, next to the same requests sent by a bare libcurl
// loop with the same options (one easy handle per thread, no JSON reading).
// Rounds of `calls` each alternate between the two; the medians are kept.
//
//   bench_api [calls=20000] [threads=8] [rounds=11]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "core/api/api_client.h"
#include "core/base/version.h"
#include "tests/support/local_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using mervak::ApiClient;
using mervak::test::LocalHttpServer;

constexpr const char* kPingBody = R"({"min_version":"1.0.0","register_open":true,"site":"MERVAK"})";

struct Round {
    double per_second = 0;
    std::vector<std::uint32_t> latencies_us;
    int failures = 0;
};

// Runs calls of `one` spread over the threads; `one(thread)` sends a request
// and says whether it succeeded.
template <typename One>
Round run(int calls, int threads, One one) {
    std::vector<std::vector<std::uint32_t>> latencies(static_cast<std::size_t>(threads));
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            auto& mine = latencies[static_cast<std::size_t>(t)];
            const int n = calls / threads + (t < calls % threads ? 1 : 0);
            mine.reserve(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                const auto before = Clock::now();
                if (!one(t)) {
                    ++failures;
                }
                const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before);
                mine.push_back(static_cast<std::uint32_t>(us.count()));
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    Round r;
    r.per_second = calls / elapsed.count();
    r.failures = failures;
    for (auto& l : latencies) {
        r.latencies_us.insert(r.latencies_us.end(), l.begin(), l.end());
    }
    return r;
}

std::uint32_t percentile(const std::vector<std::uint32_t>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    const auto i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
    return sorted[i];
}

std::size_t discard(char*, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(size * count, ' ');
    return size * count;
}

// One libcurl easy handle per thread, configured as the client configures
// its handles, reused for every request of that thread.
class BareLoop {
public:
    BareLoop(const std::string& url, int threads) : url_(url) {
        headers_ = curl_slist_append(nullptr, fmt::format("X-Mervak-App: {}", mervak::kVersion).c_str());
        for (int t = 0; t < threads; ++t) {
            CURL* h = curl_easy_init();
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(h, CURLOPT_USERAGENT,
                             fmt::format("MERVAK-Launcher/{}", mervak::kVersion).c_str());
            curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 20'000L);
            curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_);
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
            handles_.push_back(h);
        }
    }
    ~BareLoop() {
        for (CURL* h : handles_) {
            curl_easy_cleanup(h);
        }
        curl_slist_free_all(headers_);
    }

    bool get(int thread) {
        std::string body;
        CURL* h = handles_[static_cast<std::size_t>(thread)];
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        long status = 0;
        const bool ok = curl_easy_perform(h) == CURLE_OK &&
                        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
        return ok && !body.empty();
    }

private:
    std::string url_;
    curl_slist* headers_ = nullptr;
    std::vector<CURL*> handles_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int arg(int argc, char** argv, int i, int fallback) {
    return argc > i ? std::atoi(argv[i]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = arg(argc, argv, 1, 20'000);
    const int threads = arg(argc, argv, 2, 8);
    const int rounds = std::max(1, arg(argc, argv, 3, 11));

    LocalHttpServer server([](const mervak::test::ReceivedRequest&, mervak::test::ServerConnection& c) {
        c.respond(200, kPingBody, {{"Content-Type", "application/json"}});
    });
    server.record_requests(false);

    mervak::Settings settings;
    settings.server = server.url();
    auto created = ApiClient::create(settings);
    if (!created) {
        fmt::print(stderr, "api: cannot build the client: {}\n", created.error().debug());
        return 1;
    }
    const ApiClient client = std::move(created).value();
    BareLoop bare(server.url() + "/api/v1/durum", threads);

    auto ours_one = [&](int) { return static_cast<bool>(client.ping()); };
    auto bare_one = [&](int t) { return bare.get(t); };

    // Warm up both: connections opened, caches filled.
    run(calls / 10, threads, ours_one);
    run(calls / 10, threads, bare_one);

    // Alternate the two, each going first in every other round, so that both
    // see the same machine load; report the median round of each and the
    // latencies of every call of ours.
    std::vector<double> ours_rates;
    std::vector<double> bare_rates;
    std::vector<std::uint32_t> ours_latencies;
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        Round b;
        Round o;
        if (i % 2 == 0) {
            b = run(calls, threads, bare_one);
            o = run(calls, threads, ours_one);
        } else {
            o = run(calls, threads, ours_one);
            b = run(calls, threads, bare_one);
        }
        failures += b.failures + o.failures;
        fmt::print("round {}: ours {:.0f} req/s, bare {:.0f} req/s\n", i + 1, o.per_second, b.per_second);
        ours_rates.push_back(o.per_second);
        bare_rates.push_back(b.per_second);
        ours_latencies.insert(ours_latencies.end(), o.latencies_us.begin(), o.latencies_us.end());
    }
    if (failures != 0) {
        fmt::print(stderr, "api: {} requests failed\n", failures);
        return 1;
    }
    std::sort(ours_latencies.begin(), ours_latencies.end());
    const double ours = median(ours_rates);
    const double plain = median(bare_rates);
    fmt::print("api: ours {:.0f} p50={} p99={}, bare {:.0f}, ratio={:.3f}\n", ours,
               percentile(ours_latencies, 0.50), percentile(ours_latencies, 0.99), plain, ours / plain);
    return 0;
}
