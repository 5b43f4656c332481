// A BitTorrent tracker for tests and benchmarks: an HTTP announce endpoint
// on 127.0.0.1 (or another local IPv4 address) that answers every announce with the other peers of the same
// torrent, in the compact form. A peer's address is the address its
// announce came from; an "ip" the client names is ignored.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace mervak::test {

class Tracker {
public:
    explicit Tracker(const std::string& address = "127.0.0.1");
    ~Tracker();
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // "http://<address>:<port>/announce"
    std::string announce_url() const;

    // The listen ports of the peers that currently announce the torrent.
    std::vector<std::uint16_t> peer_ports(const std::string& info_hash) const;

    // Lists a peer that never announced: an engine at 127.0.0.1:`port` that
    // ended without telling the tracker, as one destroyed while its last
    // announce was unanswered. `peer_id` is its 20 raw bytes.
    void list_peer(const std::string& info_hash, const std::string& peer_id, std::uint16_t port);

private:
    std::string answer(const httplib::Request& request);

    std::string address_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    mutable std::mutex mutex_;
    // info hash -> peer id -> (IPv4 address, port), both in network order
    std::map<std::string, std::map<std::string, std::pair<std::uint32_t, std::uint16_t>>> swarms_;
    std::thread thread_;
};

}  // namespace mervak::test
