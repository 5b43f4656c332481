#include "core/downloads/engine_session.h"

#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include <libtorrent/alert.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>

#include "core/settings/replace_file.h"
#include "platform/paths.h"

namespace mervak {
namespace {

struct EngineSetting {
    int name;
    std::variant<bool, int, const char*> value;
};

constexpr int alert_categories(lt::alert_category_t categories) {
    return static_cast<int>(static_cast<std::uint32_t>(categories));
}

// The launcher only ever connects out to peers. An engine without a listen
// socket would also stop announcing to trackers and running the DHT (both
// work per listen socket), so it listens on an ephemeral port, maps no port
// on the router, and refuses every peer connection that arrives, TCP and
// uTP alike, before a byte of the peer protocol is exchanged.
const EngineSetting kEngineSettings[] = {
    {lt::settings_pack::listen_interfaces, "0.0.0.0:0,[::]:0"},
    {lt::settings_pack::enable_incoming_tcp, false},
    {lt::settings_pack::enable_incoming_utp, false},
    {lt::settings_pack::enable_upnp, false},
    {lt::settings_pack::enable_natpmp, false},
    // Peers are reached over TCP only. The engine's uTP, tried first by
    // default, overruns the default UDP receive buffer on fast paths and
    // falls to a fraction of TCP's speed (measured on loopback: 512 MiB in
    // 32 s over uTP, 1.5 s over TCP); a game download wants the speed.
    {lt::settings_pack::enable_outgoing_utp, false},
    // Peers come from the DHT and the local network as well as from the
    // torrent's own trackers.
    {lt::settings_pack::enable_dht, true},
    {lt::settings_pack::enable_lsd, true},
    // Removing a download waits for the engine's removal and deletion
    // alerts; their errors come along.
    {lt::settings_pack::alert_mask,
     alert_categories(lt::alert_category::status | lt::alert_category::storage | lt::alert_category::error)},
};

std::vector<char> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A DHT state file that is missing or unreadable gives a fresh start.
lt::session_params saved_params() {
    const auto bytes = read_file(dht_state_path());
    if (!bytes.empty()) {
        try {
            return lt::read_session_params(bytes, lt::session::save_dht_state);
        } catch (const std::exception&) {
        }
    }
    return {};
}

}  // namespace

lt::settings_pack engine_settings() {
    lt::settings_pack pack;
    for (const auto& setting : kEngineSettings) {
        std::visit(
            [&](auto value) {
                using T = decltype(value);
                if constexpr (std::is_same_v<T, bool>) {
                    pack.set_bool(setting.name, value);
                } else if constexpr (std::is_same_v<T, int>) {
                    pack.set_int(setting.name, value);
                } else {
                    pack.set_str(setting.name, value);
                }
            },
            setting.value);
    }
    return pack;
}

std::filesystem::path engine_state_dir() {
    return platform::user_cache_dir() / "MERVAK";
}

std::filesystem::path dht_state_path() {
    return engine_state_dir() / "dht.dat";
}

Result<std::unique_ptr<lt::session>> start_engine_session(
    const std::function<void(lt::session_params&)>& adjust) {
    lt::session_params params = saved_params();
    params.settings = engine_settings();
    if (adjust) {
        adjust(params);
    }
    try {
        return std::make_unique<lt::session>(std::move(params));
    } catch (const lt::system_error& e) {
        return CoreError::torrent(e.code().message());
    } catch (const std::exception& e) {
        return CoreError::torrent(e.what());
    }
}

void save_dht_state(lt::session& session) {
    lt::session_params params;
    try {
        params = session.session_state(lt::session::save_dht_state);
    } catch (const std::exception&) {
        return;
    }
    if (params.dht_state.nodes.empty() && params.dht_state.nodes6.empty()) {
        return;
    }
    const auto bytes = lt::write_session_params_buf(params, lt::session::save_dht_state);
    const auto path = dht_state_path();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    (void)replace_file(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace mervak
