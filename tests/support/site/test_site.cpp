#include "tests/support/site/test_site.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>

#include <httplib.h>

#include "tests/support/wait_until.h"

namespace mervak::test {

struct TestSite::Listener {
    httplib::Server server;
    std::thread thread;
};

namespace {

Call call_of(const httplib::Request& request) {
    Call call;
    call.method = request.method;
    const auto question = request.target.find('?');
    call.path = request.target.substr(0, question);
    call.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    for (const auto& [name, value] : request.headers) {
        // The server's own notes on the connection, not headers that were sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") {
            continue;
        }
        std::string lower = name;
        for (auto& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        call.headers.emplace(lower, value);
    }
    call.body = request.body;
    return call;
}

}  // namespace

TestSite::TestSite(TestSiteOptions options)
    : host_(std::move(options.host)),
      port_(options.port),
      drive_pages_(options.drive_pages),
      accounts_(std::move(options.user)) {
    if (port_ != 0) {
        lock_.emplace(port_);
    }
    auto files = options.files;
    if (files.empty()) {
        scratch_.emplace();
        files = scratch_->path();
    }
    catalogue_ = std::make_unique<Catalogue>(std::move(options.games), files);
    std::lock_guard lock(lifecycle_);
    start_listener();
}

TestSite::~TestSite() {
    {
        std::lock_guard lock(pause_mutex_);
        destroying_ = true;
    }
    pause_wake_.notify_all();
    {
        // No request runs after this, so none can start a restart.
        std::lock_guard lock(lifecycle_);
        stop_listener();
    }
    if (restarter_.joinable()) {
        restarter_.join();
    }
}

std::string TestSite::url() const {
    const bool v6 = host_.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

void TestSite::start_listener() {
    auto listener = std::make_unique<Listener>();
    auto& server = listener->server;
    // Slow answers and the browser's parallel connections each hold a worker.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_tcp_nodelay(true);
    // Idle kept-alive connections hold up a stop; a client reconnects at once.
    server.set_keep_alive_timeout(1);
    // Close-on-exec, and no shared address: a daemon a test starts (a bus,
    // a keyring) must not inherit the listening socket and keep the port
    // taken after the site has gone.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::fcntl(sock, F_SETFD, FD_CLOEXEC);
    });
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    server.Options(".*", handler);

    if (port_ == 0) {
        const int bound = server.bind_to_any_port(host_.c_str());
        if (bound <= 0) {
            throw std::runtime_error("test site: cannot listen on " + host_);
        }
        port_ = static_cast<std::uint16_t>(bound);
    } else {
        // With the port's lock held, an address still taken belongs to a
        // program that is ending (a launcher the last test stopped, whose
        // sockets close with it) or to one that does not lock: wait a while.
        bool bound = false;
        bool said = false;
        wait_until(
            [&] {
                bound = server.bind_to_port(host_.c_str(), port_);
                const bool taken = !bound && errno == EADDRINUSE;
                if (taken && !said) {
                    said = true;
                    std::fprintf(stderr,
                                 "test site: port %u is taken by a program that does not lock it; "
                                 "waiting up to a minute for it\n",
                                 static_cast<unsigned>(port_));
                }
                return !taken;
            },
            std::chrono::seconds(60));
        if (!bound) {
            throw std::runtime_error("test site: cannot listen on " + url() +
                                     " (taken by a program that does not lock it?)");
        }
    }
    refusing_ = false;
    listener->thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() only reaches a server whose accept loop has started.
    wait_until([&server] { return server.is_running(); });
    listener_ = std::move(listener);
}

void TestSite::stop_listener() {
    if (!listener_) {
        return;
    }
    {
        std::lock_guard lock(pause_mutex_);
        stopping_ = true;
    }
    pause_wake_.notify_all();
    listener_->server.stop();
    listener_->thread.join();
    listener_.reset();
    std::lock_guard lock(pause_mutex_);
    stopping_ = false;
}

void TestSite::go_down() {
    std::lock_guard lock(lifecycle_);
    refusing_ = true;
    stop_listener();
}

void TestSite::come_up() {
    std::lock_guard lock(lifecycle_);
    if (!listener_) {
        start_listener();
    }
}

bool TestSite::is_up() const {
    std::lock_guard lock(lifecycle_);
    return listener_ != nullptr;
}

void TestSite::down_for(std::chrono::milliseconds pause) {
    // Called by a request of the site itself, which the stop waits for: the
    // listening socket closes now, the rest happens on another thread.
    std::lock_guard restart(restart_mutex_);
    if (restart_pending_) {
        return;  // a second request that was already running: the site is going down
    }
    if (restarter_.joinable()) {
        restarter_.join();  // the previous restart, finished
    }
    {
        std::lock_guard lock(lifecycle_);
        refusing_ = true;
        if (listener_) {
            listener_->server.stop();
        }
    }
    restart_pending_ = true;
    restarter_ = std::thread([this, pause] {
        {
            std::lock_guard lock(lifecycle_);
            stop_listener();
        }
        {
            std::unique_lock lock(pause_mutex_);
            pause_wake_.wait_for(lock, pause, [this] { return destroying_; });
        }
        {
            // Cleared first: a request that arrives once the site listens
            // again may ask for the next pause.
            std::lock_guard pending(restart_mutex_);
            restart_pending_ = false;
        }
        std::lock_guard lock(lifecycle_);
        if (!listener_ && !destroying()) {
            start_listener();
        }
    });
}

bool TestSite::destroying() {
    std::lock_guard lock(pause_mutex_);
    return destroying_;
}

void TestSite::pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(pause_mutex_);
    pause_wake_.wait_for(lock, delay, [this] { return stopping_ || destroying_; });
}

void TestSite::set_fault(std::string pattern, Fault fault) {
    faults_.set(std::move(pattern), std::move(fault));
}

void TestSite::clear_faults() {
    faults_.clear();
}

void TestSite::reset() {
    faults_.clear();
    log_.clear();
    accounts_.reset();
    scripts_.clear();
}

void TestSite::run_in_page(const std::string& path, std::string script) {
    scripts_.add(path, std::move(script));
}

std::vector<std::string> TestSite::reports() const {
    return scripts_.reports();
}

std::vector<Call> TestSite::calls() const {
    return log_.calls();
}

std::vector<Call> TestSite::calls_to(std::string_view path) const {
    std::vector<Call> out;
    for (auto& call : log_.calls()) {
        if (call.path == path) out.push_back(std::move(call));
    }
    return out;
}

std::vector<PageLoad> TestSite::page_loads() const {
    return log_.loads();
}

void TestSite::clear_calls() {
    log_.clear();
}

namespace {

// A provider that gives nothing makes the server drop the connection after
// the head: the client sees a broken answer, as from a site that went away.
void drop(httplib::Response& response) {
    response.status = 503;
    response.set_content_provider(1, "text/plain",
                                  [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}

}  // namespace

void TestSite::dispatch(const httplib::Request& request, httplib::Response& response) {
    if (refusing_) {
        drop(response);
        return;
    }
    if (request.path.rfind("/_test/", 0) == 0) {
        serve_control(request, response);
        return;
    }
    const auto number = log_.add(call_of(request));
    if (const auto fault = faults_.take(request.path)) {
        if (fault->delay.count() > 0) {
            pause(fault->delay);
            if (refusing_) {
                // The site went down while the answer was kept waiting.
                drop(response);
                log_.set_status(number, response.status);
                return;
            }
        }
        if (fault->status != 0) {
            response.status = fault->status;
            response.set_content(fault->body, "application/json");
            log_.set_status(number, response.status);
            return;
        }
    }
    if (request.path.rfind("/api/v1/", 0) == 0) {
        serve_api(request, response);
    } else {
        serve_page(request, response);
        const auto end = response.body.rfind("</body>");
        if (drive_pages_ && end != std::string::npos &&
            response.get_header_value("Content-Type").rfind("text/html", 0) == 0) {
            response.body.insert(end, kPageDriver);
        }
    }
    log_.set_status(number, response.status == -1 ? 200 : response.status);
}

std::string TestSite::base_url(const httplib::Request& request) const {
    // The address the client used, so that a launcher set to
    // http://localhost:8099 stays on that origin and its cookies.
    const auto host = request.get_header_value("Host");
    return host.empty() ? url() : "http://" + host;
}

const SiteUser* TestSite::web_user(const httplib::Request& request) const {
    const std::string cookies = request.get_header_value("Cookie");
    static constexpr std::string_view name = "mervak_oturum=";
    for (std::size_t at = 0; at < cookies.size();) {
        while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';')) ++at;
        const auto end = std::min(cookies.find(';', at), cookies.size());
        const std::string_view pair(cookies.data() + at, end - at);
        if (pair.substr(0, name.size()) == name &&
            accounts_.has_web_session(std::string(pair.substr(name.size())))) {
            return &accounts_.user();
        }
        at = end;
    }
    return nullptr;
}

}  // namespace mervak::test
