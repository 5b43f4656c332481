#include "tests/support/origin_server.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/socket.h>

#include <httplib.h>

#include "tests/support/trusted_port.h"
#include "tests/support/wait_until.h"

namespace mervak::test {

OriginServer::OriginServer() = default;

OriginServer::~OriginServer() {
    for (auto& server : servers_) {
        server->stop();
    }
    for (auto& thread : threads_) {
        thread.join();
    }
}

void OriginServer::page(const std::string& path, std::string content_type, std::string body,
                        std::vector<std::pair<std::string, std::string>> headers) {
    std::lock_guard lock(mutex_);
    pages_[path] = Page{std::move(content_type), std::move(body), std::move(headers)};
}

std::uint16_t OriginServer::listen(const std::string& host, std::uint16_t port) {
    if (port == kTrustedPort && !trusted_lock_) {
        try {
            trusted_lock_.emplace(kTrustedPort, PortLock::Mode::Shared);
        } catch (const std::exception&) {
            return 0;
        }
    }
    auto server = std::make_unique<httplib::Server>();
    // Headers and body go out in separate writes: without this, Nagle's
    // algorithm against the client's delayed acknowledgement stalls every
    // answer of a kept-alive connection by tens of milliseconds.
    server->set_tcp_nodelay(true);
    server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        auto it = pages_.find(request.path);
        response.set_header("Access-Control-Allow-Origin", "*");
        response.set_header("Cache-Control", "no-store");
        if (it == pages_.end()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        for (const auto& [name, value] : it->second.headers) {
            response.set_header(name.c_str(), value.c_str());
        }
        response.set_content(it->second.body, it->second.content_type.c_str());
    });
    // The library's default also sets SO_REUSEPORT, with which a second
    // server binds an address another process already serves and the kernel
    // shares the connections between them. Without it a taken address stays
    // taken: the trusted port is waited for (a program that does not take
    // its lock, a test site started by hand, may hold it for a while).
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // A daemon the test starts must not inherit it and keep the port.
        ::fcntl(sock, F_SETFD, FD_CLOEXEC);
    });
    int bound = port;
    if (port == 0) {
        bound = server->bind_to_any_port(host.c_str());
    } else {
        bool done = false;
        wait_until(
            [&] {
                done = server->bind_to_port(host.c_str(), port);
                return done || errno != EADDRINUSE || port != kTrustedPort;
            },
            std::chrono::seconds(120));
        if (!done) {
            bound = -1;
        }
    }
    if (bound <= 0) {
        return 0;
    }
    httplib::Server* raw = server.get();
    servers_.push_back(std::move(server));
    // The socket listens from the bind on; connections wait for the accept loop.
    threads_.emplace_back([raw] { raw->listen_after_bind(); });
    return static_cast<std::uint16_t>(bound);
}

}  // namespace mervak::test
