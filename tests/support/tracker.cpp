#include "tests/support/tracker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace mervak::test {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string url_decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

std::map<std::string, std::string> query_of(const std::string& target) {
    std::map<std::string, std::string> out;
    const auto q = target.find('?');
    if (q == std::string::npos) {
        return out;
    }
    std::size_t start = q + 1;
    while (start <= target.size()) {
        auto end = target.find('&', start);
        if (end == std::string::npos) end = target.size();
        const auto pair = target.substr(start, end - start);
        const auto eq = pair.find('=');
        if (eq != std::string::npos) {
            out[url_decode(pair.substr(0, eq))] = url_decode(pair.substr(eq + 1));
        }
        start = end + 1;
    }
    return out;
}

std::string bencoded(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

Tracker::Tracker() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("tracker: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

Tracker::~Tracker() {
    // Wakes the blocked accept(), which then fails and ends the loop.
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

std::string Tracker::announce_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/announce"; }

std::vector<Announce> Tracker::announces() const {
    std::lock_guard lock(mutex_);
    return announces_;
}

std::vector<std::uint16_t> Tracker::peer_ports(const std::string& info_hash) const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint16_t> ports;
    if (const auto it = swarms_.find(info_hash); it != swarms_.end()) {
        for (const auto& [id, peer] : it->second) {
            ports.push_back(ntohs(peer.second));
        }
    }
    return ports;
}

void Tracker::serve() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // One request per connection: read the head, answer, close.
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        const auto line_end = request.find("\r\n");
        if (line_end != std::string::npos) {
            const std::string body = answer(request.substr(0, line_end), peer.sin_addr.s_addr);
            send_all(fd,
                     "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
        }
        ::close(fd);
    }
}

std::string Tracker::answer(const std::string& request_line, std::uint32_t peer_address) {
    // "GET /announce?... HTTP/1.1"
    const auto first = request_line.find(' ');
    const auto last = request_line.rfind(' ');
    if (first == std::string::npos || last <= first) {
        return "d14:failure reason11:bad requeste";
    }
    const std::string target = request_line.substr(first + 1, last - first - 1);
    if (target.rfind("/announce?", 0) != 0) {
        return "d14:failure reason9:not founde";
    }
    auto query = query_of(target);
    Announce a{query["info_hash"], query["peer_id"],
               static_cast<std::uint16_t>(std::strtoul(query["port"].c_str(), nullptr, 10)), query["event"]};
    if (a.info_hash.size() != 20) {
        return "d14:failure reason17:invalid info_hashe";
    }

    std::lock_guard lock(mutex_);
    announces_.push_back(a);
    auto& swarm = swarms_[a.info_hash];
    if (a.event == "stopped") {
        swarm.erase(a.peer_id);
    } else {
        swarm[a.peer_id] = {peer_address, htons(a.port)};
    }
    std::string peers;
    for (const auto& [id, peer] : swarm) {
        if (id == a.peer_id) continue;
        peers.append(reinterpret_cast<const char*>(&peer.first), 4);
        peers.append(reinterpret_cast<const char*>(&peer.second), 2);
    }
    return "d8:intervali1800e12:min intervali60e5:peers" + bencoded(peers) + "e";
}

}  // namespace mervak::test
