#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>

#include "core/downloads/engine_session.h"
#include "fixture.h"

namespace mervak::test {
namespace {

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    write_file(path, bytes);
}

TEST(EngineStateFile, LivesInTheCacheFolderOfTheLauncher) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    ASSERT_NE(cache, nullptr) << "run the tests through scripts/with-session";
    EXPECT_EQ(dht_state_path(), std::filesystem::path(cache) / "MERVAK" / "dht.dat");
}

TEST(EngineStateFile, AnUnreadableFileDoesNotStopTheEngine) {
    TempDir root;
    write_bytes(dht_state_path(), "bozuk içerik");
    auto manager = DownloadManager::create(root.path());
    ASSERT_TRUE(manager) << manager.error().debug();
    EXPECT_NE((*manager)->session().listen_port(), 0);
}

TEST(EngineStateFile, ARunThatLearnedNoNodeKeepsTheSavedTable) {
    lt::session_params saved;
    saved.dht_state.nodes = {lt::udp::endpoint(lt::make_address_v4("192.0.2.7"), 6881)};
    const auto bytes = lt::write_session_params_buf(saved, lt::session::save_dht_state);
    const std::string file(bytes.begin(), bytes.end());
    write_bytes(dht_state_path(), file);
    {
        TempDir root;
        auto manager = DownloadManager::create(root.path());
        ASSERT_TRUE(manager) << manager.error().debug();
    }
    EXPECT_EQ(read_file(dht_state_path()), file);
    std::filesystem::remove(dht_state_path());
}

}  // namespace
}  // namespace mervak::test
