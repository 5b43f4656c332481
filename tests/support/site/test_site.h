// The local test site: the launcher's server on 127.0.0.1, with the API it
// calls, the pages its bridge script works with, the sign-in exchange, web
// sessions, generated games seeded over BitTorrent on loopback, switches for
// failure answers and a record of every call.
//
// Embedded in a test program it is driven through this class; started as its
// own process (mervak-test-site) through the control paths under "/_test/":
//
//   GET    /_test/calls    every call received, as JSON; DELETE clears the record
//   GET    /_test/loads    the page loads reported by the pages
//   GET|POST /_test/loaded?path=..&ms=..&history=..   a page's load report (sent by every page)
//   POST   /_test/faults   {"path": "/api/v1/ben", "kind": "unauthorized", "times": 1}
//                          (kinds and fields in Fault::from_json); DELETE clears every fault
//   POST   /_test/down     {"ms": 2000}: stops listening now and listens again after ms
//   POST   /_test/token    a new session token: {"token": ...}
//   GET    /_test/games    the catalogue: ids, kinds, files, info hashes, where the files lie
//   POST   /_test/reset    faults, record, codes, tokens, tickets and web sessions forgotten
//
// Control requests are neither recorded nor subject to faults. Like every
// POST to the site, they need a Content-Length (curl: -d '' for no body).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/site/accounts.h"
#include "tests/support/site/call_log.h"
#include "tests/support/site/catalogue.h"
#include "tests/support/site/faults.h"
#include "tests/support/site/port_lock.h"
#include "tests/support/temp_dir.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace mervak::test {

// The port of the site's trusted origins "http://127.0.0.1:8099" and
// "http://localhost:8099".
inline constexpr std::uint16_t kTrustedSitePort = 8099;

struct TestSiteOptions {
    std::string host = "127.0.0.1";
    // 0: a free port of the system's choice. A fixed port is locked for the
    // site's life (PortLock): a second site on it waits for the first.
    std::uint16_t port = kTrustedSitePort;
    std::vector<SiteGame> games = default_games();
    SiteUser user;
    // Where the games' files are written; empty: a temporary folder removed
    // with the site.
    std::filesystem::path files;
};

class TestSite {
public:
    // Returns once the site listens and every game is seeded.
    explicit TestSite(TestSiteOptions options = {});
    ~TestSite();
    TestSite(const TestSite&) = delete;
    TestSite& operator=(const TestSite&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string url() const;

    // Failure answers for the requests whose path matches `pattern`
    // ("/api/v1/ben", "/api/v1/*", "*").
    void set_fault(std::string pattern, Fault fault);
    void clear_faults();
    // Stops listening: connections are refused until come_up. Returns once
    // every open connection has been closed.
    void go_down();
    void come_up();
    bool is_up() const;
    // Faults, the record, codes, tokens, tickets and web sessions forgotten.
    void reset();

    std::vector<Call> calls() const;
    // The calls of one path (exactly, without the query).
    std::vector<Call> calls_to(std::string_view path) const;
    std::vector<PageLoad> page_loads() const;
    void clear_calls();

    SiteAccounts& accounts() { return accounts_; }
    Catalogue& catalogue() { return *catalogue_; }

private:
    struct Listener;

    void start_listener();
    void stop_listener();
    void down_for(std::chrono::milliseconds pause);
    // Waits for `delay`, or less when the site stops listening meanwhile.
    void pause(std::chrono::milliseconds delay);
    bool destroying();

    void dispatch(const httplib::Request& request, httplib::Response& response);
    void serve_api(const httplib::Request& request, httplib::Response& response);
    void serve_page(const httplib::Request& request, httplib::Response& response);
    void serve_control(const httplib::Request& request, httplib::Response& response);
    std::string base_url(const httplib::Request& request) const;
    const SiteUser* web_user(const httplib::Request& request) const;

    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::string host_;
    std::uint16_t port_ = 0;
    std::optional<PortLock> lock_;
    std::optional<TempDir> scratch_;
    std::unique_ptr<Catalogue> catalogue_;
    SiteAccounts accounts_;
    FaultTable faults_;
    CallLog log_;

    // Set from the moment the site starts going down: a request that still
    // arrives on a connection opened before gets no answer.
    std::atomic<bool> refusing_{false};
    mutable std::mutex lifecycle_;
    std::unique_ptr<Listener> listener_;
    std::mutex restart_mutex_;
    std::thread restarter_;  // the restart after a pause asked for through "/_test/down"
    bool restart_pending_ = false;

    std::mutex pause_mutex_;
    std::condition_variable pause_wake_;
    bool stopping_ = false;    // the listener is being stopped
    bool destroying_ = false;  // the site is being destroyed
};

}  // namespace mervak::test
