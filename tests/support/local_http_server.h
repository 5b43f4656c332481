// A small HTTP/1.1 server on the loopback interface for tests and
// benchmarks. Each accepted connection gets its own thread; the handler
// sees every request as it arrived and answers by writing raw bytes, so a
// test can send a well-formed answer, a partial one, an answer without a
// length, or nothing at all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace mervak::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ReceivedRequest {
    std::string method;
    std::string target;  // as sent, e.g. "/api/v1/durum"
    HeaderList headers;  // in the order sent, names as sent
    std::string body;
    int connection = 0;  // 1 for the first accepted connection, 2 for the next, ...

    // The first header of that name (letter case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

class LocalHttpServer;

// The client's connection, as the handler of one request sees it.
class ServerConnection {
public:
    // A complete answer with its Content-Length; the connection stays open
    // for the next request.
    void respond(int status, std::string_view body, const HeaderList& headers = {});
    // Bytes as they are, nothing added.
    void write(std::string_view raw);
    // Closes the connection after what was written.
    void close();
    // Keeps the connection open and silent until the server stops.
    void stall();

private:
    friend class LocalHttpServer;
    ServerConnection(LocalHttpServer& server, int fd) : server_(server), fd_(fd) {}

    LocalHttpServer& server_;
    int fd_;
    bool done_ = false;
};

using Handler = std::function<void(const ReceivedRequest&, ServerConnection&)>;

class LocalHttpServer {
public:
    // Listens on an ephemeral port of bind_address ("127.0.0.1" or "::1").
    explicit LocalHttpServer(Handler handler, std::string bind_address = "127.0.0.1");
    ~LocalHttpServer();

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // False when the address could not be bound (a machine without IPv6).
    bool listening() const { return listen_fd_ >= 0; }
    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" or "http://[::1]:<port>".
    std::string url() const;

    std::vector<ReceivedRequest> requests() const;
    // Whether requests() keeps what arrives (on at first). A benchmark
    // turns it off.
    void record_requests(bool on) { recording_ = on; }
    int connections() const { return accepted_.load(); }

    // Closes every connection, releases stalled handlers and joins the
    // threads. The destructor calls it.
    void stop();

private:
    friend class ServerConnection;

    void accept_loop();
    void serve(int fd, int connection);
    void wait_until_stopped();

    Handler handler_;
    std::string bind_address_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> recording_{true};

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::vector<int> open_fds_;
    std::vector<ReceivedRequest> requests_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace mervak::test
