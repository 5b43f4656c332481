// The BitTorrent engine's session as the launcher runs it: its settings, in
// one table, and the DHT state it keeps between runs.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include <libtorrent/fwd.hpp>
#include <libtorrent/settings_pack.hpp>

#include "core/error/error.h"

namespace mervak {

// The session's settings. Everything not named here is the engine's default.
lt::settings_pack engine_settings();

// "<XDG cache home>/MERVAK": the engine's own folder, one per profile.
std::filesystem::path engine_state_dir();

// "<engine state folder>/dht.dat": the DHT's routing table from the last
// run. The engine's own file: nothing else of the launcher reads it.
std::filesystem::path dht_state_path();

// Starts a session with engine_settings() and the saved DHT state, if any
// can be read, as `adjust` leaves them. Torrent with the engine's text when
// the session does not start.
Result<std::unique_ptr<lt::session>> start_engine_session(
    const std::function<void(lt::session_params&)>& adjust = {});

// Writes the DHT's current routing table to dht_state_path(), unless the DHT
// knows no node yet (a good table from an earlier run is kept then). Written
// as the settings are, through a copy of our own that replaces the file in
// one step. Best effort: a file that cannot be written is left as it was.
void save_dht_state(lt::session& session);

}  // namespace mervak
