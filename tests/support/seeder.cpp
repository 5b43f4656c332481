/*
 * Builds a libtorrent session from the high-performance seed preset, listening on an ephemeral
 * port of the given address, with DHT, local discovery, UPnP and NAT-PMP off so that peers find it
 * only through the tracker. seed adds a game in seed mode, neither paused nor auto-managed, then
 * pumps the session's alerts until a tracker reply for that torrent arrives, and gives up after 60
 * seconds. port reports the port the system chose.
 */
#include "tests/support/seeder.h"

#include <chrono>
#include <stdexcept>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

namespace mervak::test {

Seeder::Seeder(const std::string& address) : address_(address) {
    lt::settings_pack pack = lt::high_performance_seed();
    pack.set_str(lt::settings_pack::listen_interfaces, address + ":0");
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    // Every launcher engine in a test comes from 127.0.0.1.
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    // Only tracker and error alerts are raised, so the loop in seed has few others to skip;
    // tracker_reply_alert is in the tracker category.
    pack.set_int(lt::settings_pack::alert_mask,
                 static_cast<int>(
                     static_cast<std::uint32_t>(lt::alert_category::tracker | lt::alert_category::error)));
    session_ = std::make_unique<lt::session>(pack);
}

Seeder::~Seeder() = default;

lt::torrent_handle Seeder::seed(const Game& game) {
    lt::add_torrent_params params;
    params.ti = std::make_shared<lt::torrent_info>(lt::span<const char>(game.torrent), lt::from_span);
    params.save_path = game.save_path.string();
    // The files were just written from the same bytes the torrent hashes.
    params.flags |= lt::torrent_flags::seed_mode;
    // Without these flags the torrent could wait paused, or be queued and paused by the session,
    // and never announce.
    params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    const auto handle = session_->add_torrent(std::move(params));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // Waiting in 200 ms steps lets the deadline be checked even when no alert arrives.
        session_->wait_for_alert(std::chrono::milliseconds(200));
        std::vector<lt::alert*> alerts;
        session_->pop_alerts(&alerts);
        for (const lt::alert* a : alerts) {
            if (const auto* reply = lt::alert_cast<lt::tracker_reply_alert>(a);
                reply && reply->handle == handle) {
                return handle;
            }
        }
    }
    // Reached only after 60 seconds without a reply; the torrent stays in the session.
    throw std::runtime_error("seeder: the tracker never answered");
}

std::uint16_t Seeder::port() const {
    return session_->listen_port();
}

}  // namespace mervak::test
