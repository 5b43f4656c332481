// A second BitTorrent engine session that seeds generated games from
// 127.0.0.2 (or another local address). Unlike the launcher's engine it
// accepts incoming connections: the launcher connects out to it after the
// tracker names it.
// The launcher's engines all come from 127.0.0.1, and an engine keeps one
// peer per address, whose port each peer of that address in the tracker's
// list overwrites. On an address of its own, the seeder is never hidden
// behind an engine that ended without telling the tracker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <libtorrent/fwd.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "tests/support/game_files.h"

namespace mervak::test {

class Seeder {
public:
    // Listens on an ephemeral port of `address`, a local IPv4 address.
    explicit Seeder(const std::string& address = "127.0.0.2");
    ~Seeder();
    Seeder(const Seeder&) = delete;
    Seeder& operator=(const Seeder&) = delete;

    // Starts seeding the game from its save path and waits until the
    // tracker has been told (the engine's announce was answered).
    lt::torrent_handle seed(const Game& game);

    const std::string& address() const { return address_; }
    std::uint16_t port() const;
    lt::session& session() { return *session_; }

private:
    std::string address_;
    std::unique_ptr<lt::session> session_;
};

}  // namespace mervak::test
