/*
 * Tests the file that keeps the engine's DHT table, which lives under the launcher's cache folder.
 * A corrupt file must not stop the engine from starting. A run that learned no node must leave the
 * saved bytes as they were. Saving writes through an unfinished copy beside the file, and a link
 * planted at the copy's name must be replaced, not followed.
 */
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>

#include "core/downloads/engine_session.h"
#include "core/settings/replace_file.h"
#include "fixture.h"

namespace mervak::test {
namespace {

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    // The cache folder may not exist yet when a test writes there.
    std::filesystem::create_directories(path.parent_path());
    write_file(path, bytes);
}

TEST(EngineStateFile, LivesInTheCacheFolderOfTheLauncher) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // The cache root comes only from the environment, so the test needs the session script to set
    // it.
    ASSERT_NE(cache, nullptr) << "run the tests through scripts/with-session";
    EXPECT_EQ(dht_state_path(), std::filesystem::path(cache) / "MERVAK" / "dht.dat");
}

TEST(EngineStateFile, AnUnreadableFileDoesNotStopTheEngine) {
    TempDir root;
    // These bytes are not a valid saved session, yet the engine must start and listen.
    write_bytes(dht_state_path(), "bozuk içerik");
    auto manager = DownloadManager::create(root.path());
    ASSERT_TRUE(manager) << manager.error().debug();
    EXPECT_NE((*manager)->session().listen_port(), 0);
}

TEST(EngineStateFile, ARunThatLearnedNoNodeKeepsTheSavedTable) {
    lt::session_params saved;
    saved.dht_state.nodes = {lt::udp::endpoint(lt::make_address_v4("192.0.2.7"), 6881)};
    // Only the DHT part is written, in the same format the engine reads back.
    const auto bytes = lt::write_session_params_buf(saved, lt::session::save_dht_state);
    const std::string file(bytes.begin(), bytes.end());
    write_bytes(dht_state_path(), file);
    {
        TempDir root;
        auto manager = DownloadManager::create(root.path());
        // The manager is destroyed at the end of this block, before the file is compared, so any
        // rewrite made while stopping would show below.
        ASSERT_TRUE(manager) << manager.error().debug();
    }
    EXPECT_EQ(read_file(dht_state_path()), file);
    // The file is removed so that later tests do not start from this table.
    std::filesystem::remove(dht_state_path());
}

// The engine's table is written as the settings are: a link planted under
// the name of its copy is replaced, and the file it leads to stays as it was.
TEST(EngineStateFile, IsNeverWrittenThroughALinkAtTheNameOfItsCopy) {
    // Two DHT nodes on loopback, one answering the other, so that the
    // saving one has a node in its table.
    const auto on_loopback = [] {
        lt::session_params params;
        // DHT is on, with no bootstrap nodes and a system-chosen loopback port, so the two
        // sessions can only learn of each other.
        params.settings.set_bool(lt::settings_pack::enable_dht, true);
        params.settings.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
        params.settings.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
        return params;
    };
    lt::session node(on_loopback());
    lt::session session(on_loopback());
    session.add_dht_node({"127.0.0.1", node.listen_port()});
    // The wait ends once the saving session's DHT state holds a node; saving an empty table would
    // prove nothing here.
    ASSERT_TRUE(wait_until(
        [&] { return !session.session_state(lt::session::save_dht_state).dht_state.nodes.empty(); }));

    TempDir elsewhere;
    const auto victim = elsewhere.path() / "baskasinin";
    const auto copy = unfinished_copy_path(dht_state_path());
    std::filesystem::create_directories(copy.parent_path());
    struct Row {
        const char* what;
        void (*plant)(const std::filesystem::path& target, const std::filesystem::path& link);
    };
    const Row rows[] = {
        {"a symbolic link",
         [](const auto& target, const auto& link) { std::filesystem::create_symlink(target, link); }},
        {"a hard link",
         [](const auto& target, const auto& link) { std::filesystem::create_hard_link(target, link); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts without a state file, so the one read back below comes from this row's
        // save.
        std::filesystem::remove(dht_state_path());
        write_bytes(victim, "başkasının dosyası");
        // The link at the copy's name leads to a file outside the cache folder.
        row.plant(victim, copy);

        save_dht_state(session);
        // The linked file's bytes must be unchanged after the save.
        EXPECT_EQ(read_file(victim), "başkasının dosyası");
        EXPECT_FALSE(std::filesystem::is_symlink(dht_state_path()));
        const auto saved = read_file(dht_state_path());
        // The saved bytes must parse back as DHT state that still holds the learned node.
        const auto params = lt::read_session_params(
            lt::span<const char>(saved.data(), static_cast<long>(saved.size())), lt::session::save_dht_state);
        EXPECT_FALSE(params.dht_state.nodes.empty());
        // The copy's name is cleared so that the next row can plant its own link there.
        std::filesystem::remove(copy);
    }
}

}  // namespace
}  // namespace mervak::test
