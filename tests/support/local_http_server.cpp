/*
 * Implements the loopback test server. The constructor binds and listens on an ephemeral port,
 * then starts an accept thread that gives each accepted socket its own thread running serve. serve
 * reads until a blank line ends a request head, parses it, reads a Content-Length body, optionally
 * records the request under the mutex, and passes it to the handler with a ServerConnection. It
 * loops for kept-alive requests until the connection is done or the server stops. stop shuts the
 * listening socket and every open socket so that blocked accept and recv calls return, wakes
 * stalled handlers and joins all threads.
 */
#include "tests/support/local_http_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "core/base/ascii.h"

namespace mervak::test {
namespace {

// Any status not listed gets the word "Status", so respond still writes a well-formed status line
// for unusual codes.
std::string_view reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 302:
            return "Found";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 426:
            return "Upgrade Required";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Strips spaces and tabs at both ends and a trailing carriage return; for example " text/plain \t"
// becomes "text/plain".
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Parses a request head (without the blank line). False when malformed.
bool parse_head(std::string_view head, ReceivedRequest& out) {
    // The request line ends at the first CRLF; for a one-line head eol is npos, substr takes
    // everything, and the header loop never runs.
    std::size_t eol = head.find("\r\n");
    const std::string_view first = head.substr(0, eol);
    // The method runs up to the first space and the target lies between the first and last space,
    // so "GET /a b HTTP/1.1" gives the target "/a b"; a line with fewer than two spaces is
    // rejected.
    const std::size_t sp1 = first.find(' ');
    const std::size_t sp2 = first.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) {
        return false;
    }
    out.method = first.substr(0, sp1);
    out.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    while (eol != std::string_view::npos) {
        const std::size_t start = eol + 2;
        eol = head.find("\r\n", start);
        // Each header line runs from after the previous CRLF to the next one, or to the end of the
        // head for the last line; lines without a colon are skipped.
        const std::string_view line = head.substr(start, eol == std::string_view::npos ? eol : eol - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            out.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
        }
    }
    return true;
}

}  // namespace

// Linear search, so a repeated header yields the first value sent.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (ascii::equals_ignoring_case(k, name)) {
            return v;
        }
    }
    return std::nullopt;
}

void ServerConnection::respond(int status, std::string_view body, const HeaderList& headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n";
    // Content-Length always comes from body.size(), so one also passed in headers would be sent
    // twice.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& [k, v] : headers) {
        out += k + ": " + v + "\r\n";
    }
    out += "\r\n";
    out += body;
    write(out);
}

void ServerConnection::write(std::string_view raw) {
    while (!raw.empty()) {
        // send may take fewer bytes than asked, so the loop advances past what went out;
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
        const ssize_t n = ::send(fd_, raw.data(), raw.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            done_ = true;  // the client went away
            return;
        }
        raw.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Uses shutdown rather than close, so the descriptor stays valid until serve closes it after its
// loop; setting done_ ends that loop.
void ServerConnection::close() {
    ::shutdown(fd_, SHUT_RDWR);
    done_ = true;
}

// Blocks the handler's thread until stop sets stopping_ and notifies, leaving the request
// unanswered; stop shuts the socket meanwhile.
void ServerConnection::stall() {
    server_.wait_until_stopped();
    done_ = true;
}

LocalHttpServer::LocalHttpServer(Handler handler, std::string bind_address)
    : handler_(std::move(handler)), bind_address_(std::move(bind_address)) {
    const bool v6 = bind_address_.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // On any failure the constructor returns with listen_fd_ still -1, which listening() reports
    // and stop treats as nothing to do.
    if (fd < 0) {
        return;
    }
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        inet_pton(AF_INET6, bind_address_.c_str(), &a->sin6_addr);
        len = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        inet_pton(AF_INET, bind_address_.c_str(), &a->sin_addr);
        len = sizeof(sockaddr_in);
    }
    // The port in addr is zero, so the kernel picks a free one, and getsockname reads it back into
    // addr.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return;
    }
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    listen_fd_ = fd;
    // The thread starts only after listen_fd_ and port_ are set, because accept_loop uses them.
    acceptor_ = std::thread([this] { accept_loop(); });
}

LocalHttpServer::~LocalHttpServer() {
    stop();
}

std::string LocalHttpServer::url() const {
    const bool v6 = bind_address_.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + bind_address_ + "]" : bind_address_) + ":" + std::to_string(port_);
}

std::vector<ReceivedRequest> LocalHttpServer::requests() const {
    const std::lock_guard lock(mutex_);
    // Returns a copy taken under the mutex because serve threads append concurrently.
    return requests_;
}

void LocalHttpServer::stop() {
    // exchange makes stop run once whether a test or the destructor calls it; a server that never
    // listened has no threads.
    if (listen_fd_ < 0 || stopping_.exchange(true)) {
        return;
    }
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Shutting the listening socket makes a blocked accept4 fail, so the acceptor returns and is
    // joined before the descriptor is closed.
    acceptor_.join();
    ::close(listen_fd_);
    // Connections are shut down rather than closed, because each serve thread closes its own
    // descriptor; threads_ is swapped out so the joins run without the mutex, which finishing
    // serve threads need.
    std::vector<std::thread> threads;
    {
        const std::lock_guard lock(mutex_);
        for (int fd : open_fds_) {
            ::shutdown(fd, SHUT_RDWR);
        }
        threads.swap(threads_);
    }
    // Wakes handlers parked in stall(); stopping_ is already true, so their wait predicate passes.
    stopped_.notify_all();
    for (auto& t : threads) {
        t.join();
    }
}

void LocalHttpServer::wait_until_stopped() {
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [this] { return stopping_.load(); });
}

void LocalHttpServer::accept_loop() {
    while (!stopping_) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors affect only one attempt; any other, such as the one after stop shuts
            // the socket, ends the loop.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        // Disables Nagle's algorithm so that answers written in pieces are not held back.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const std::lock_guard lock(mutex_);
        // Checked again under the mutex: stop may already have swapped threads_ out, and a thread
        // added after that would never be joined.
        if (stopping_) {
            ::close(fd);
            return;
        }
        open_fds_.push_back(fd);
        // Numbers start at 1 in accept order, the same counter connections() reports.
        const int connection = ++accepted_;
        threads_.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

void LocalHttpServer::serve(int fd, int connection) {
    std::string buffer;
    char chunk[16384];
    auto fill = [&] {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    };
    ServerConnection conn(*this, fd);
    // One iteration per request; bytes past the current request stay in buffer for the next
    // iteration.
    while (!stopping_ && !conn.done_) {
        std::size_t end = buffer.find("\r\n\r\n");
        // recv runs only while no complete head is buffered; end of stream or an error leaves end
        // at npos and ends the connection.
        while (end == std::string::npos && fill()) {
            end = buffer.find("\r\n\r\n");
        }
        ReceivedRequest req;
        if (end == std::string::npos || !parse_head(std::string_view(buffer).substr(0, end), req)) {
            break;
        }
        buffer.erase(0, end + 4);
        const auto length = req.header("Content-Length");
        const std::size_t body_size = length ? std::stoul(*length) : 0;
        while (buffer.size() < body_size && fill()) {
        }
        // A client that closes before sending the whole body ends the connection without the
        // handler being called.
        if (buffer.size() < body_size) {
            break;
        }
        req.body = buffer.substr(0, body_size);
        buffer.erase(0, body_size);
        req.connection = connection;
        // The request is recorded before the handler runs, so requests() shows it even while the
        // handler stalls.
        if (recording_) {
            const std::lock_guard lock(mutex_);
            requests_.push_back(req);
        }
        handler_(req, conn);
    }
    // Removal and close happen under the mutex, so stop never shuts down a descriptor number
    // already closed and reused.
    const std::lock_guard lock(mutex_);
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
}

}  // namespace mervak::test
