/*
 * Runs an HTTP announce server on its own thread and answers each announce from a shared table of
 * swarms, guarded by one mutex. The constructor binds before listening, so port_ and announce_url
 * are known before any client connects, and only returns once the accept loop runs. answer records
 * or removes the announcing peer, then returns a bencoded dictionary whose peers value packs every
 * other peer as four address bytes and two port bytes, already in network order.
 */
#include "tests/support/tracker.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <stdexcept>

#include <httplib.h>

#include "tests/support/wait_until.h"

namespace mervak::test {
namespace {

// A bencoded byte string is its length, a colon, then the raw bytes: two other peers give "12:"
// followed by twelve bytes.
std::string bencoded(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}

}  // namespace

Tracker::Tracker(const std::string& address)
    : address_(address), server_(std::make_unique<httplib::Server>()) {
    server_->Get("/announce", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_content(answer(request), "text/plain");
    });
    // Binding to port 0 lets the system choose; a zero or negative result means nothing was bound.
    port_ = server_->bind_to_any_port(address_);
    if (port_ <= 0) {
        throw std::runtime_error("tracker: cannot listen on " + address_);
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server whose accept loop has started.
    wait_until([this] { return server_->is_running(); });
}

Tracker::~Tracker() {
    server_->stop();
    thread_.join();
}

std::string Tracker::announce_url() const {
    return "http://" + address_ + ":" + std::to_string(port_) + "/announce";
}

std::vector<std::uint16_t> Tracker::peer_ports(const std::string& info_hash) const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint16_t> ports;
    if (const auto it = swarms_.find(info_hash); it != swarms_.end()) {
        for (const auto& [id, peer] : it->second) {
            // Ports are stored in network order, so ntohs gives back the number the peer
            // announced.
            ports.push_back(ntohs(peer.second));
        }
    }
    return ports;
}

void Tracker::list_peer(const std::string& info_hash, const std::string& peer_id, std::uint16_t port) {
    std::lock_guard lock(mutex_);
    // A listed peer shares the table with announced ones, so later announces of the same torrent
    // hand it out until a "stopped" from the same peer id removes it.
    swarms_[info_hash][peer_id] = {htonl(INADDR_LOOPBACK), htons(port)};
}

std::string Tracker::answer(const httplib::Request& request) {
    const std::string info_hash = request.get_param_value("info_hash");
    const std::string peer_id = request.get_param_value("peer_id");
    const auto port =
        static_cast<std::uint16_t>(std::strtoul(request.get_param_value("port").c_str(), nullptr, 10));
    in_addr address{};
    // The info hash must be exactly 20 raw bytes and the sender's address must parse as IPv4,
    // since compact peers carry only four address bytes.
    if (info_hash.size() != 20 || ::inet_pton(AF_INET, request.remote_addr.c_str(), &address) != 1) {
        return "d14:failure reason11:bad requeste";
    }

    std::lock_guard lock(mutex_);
    auto& swarm = swarms_[info_hash];
    if (request.get_param_value("event") == "stopped") {
        swarm.erase(peer_id);
    } else {
        swarm[peer_id] = {address.s_addr, htons(port)};
    }
    std::string peers;
    for (const auto& [id, peer] : swarm) {
        // The asking peer is left out of its own answer.
        if (id == peer_id) continue;
        peers.append(reinterpret_cast<const char*>(&peer.first), 4);
        peers.append(reinterpret_cast<const char*>(&peer.second), 2);
    }
    return "d8:intervali1800e12:min intervali60e5:peers" + bencoded(peers) + "e";
}

}  // namespace mervak::test
