// A BitTorrent tracker for tests and benchmarks: an HTTP announce endpoint
// on 127.0.0.1 that answers every announce with the other peers of the same
// torrent, in the compact form. A peer's address is the address its
// announce came from; an "ip" the client names is ignored.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mervak::test {

struct Announce {
    std::string info_hash;  // the 20 raw bytes
    std::string peer_id;
    std::uint16_t port = 0;
    std::string event;  // "started", "stopped", "completed" or empty
};

class Tracker {
public:
    Tracker();
    ~Tracker();
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // "http://127.0.0.1:<port>/announce"
    std::string announce_url() const;

    // Every announce received so far, in order.
    std::vector<Announce> announces() const;
    // The listen ports of the peers that currently announce the torrent.
    std::vector<std::uint16_t> peer_ports(const std::string& info_hash) const;

private:
    void serve();
    std::string answer(const std::string& request_line, std::uint32_t peer_address);

    int listener_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Announce> announces_;
    // info hash -> peer id -> (IPv4 address, port), both in network order
    std::map<std::string, std::map<std::string, std::pair<std::uint32_t, std::uint16_t>>> swarms_;
    std::thread thread_;
};

}  // namespace mervak::test
