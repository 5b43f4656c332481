// DownloadManager::add_torrent on any bytes, with the real engine: a corrupt
// .torrent file gives its Torrent error, never a crash or a hang; one the
// engine takes is removed again, files and all. One manager serves the
// whole run (the engine is slow to start), in a folder of this process's
// own, with the engine's state in a cache folder of its own too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdlib.h>
#include <string>
#include <string_view>

#include "core/downloads/download_manager.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::shared_ptr<mervak::DownloadManager> manager;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mervak-fuzz-torrent.XXXXXX").string();
    const char* dir = ::mkdtemp(pattern.data());
    require(dir != nullptr);
    const std::filesystem::path root(dir);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    std::filesystem::create_directories(root / "oyunlar");
    auto created = mervak::DownloadManager::create(root / "oyunlar");
    require(created.ok());
    manager = std::move(*created);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto added = manager->add_torrent(bytes, "Oyun", 1);
    if (!added) {
        require(added.error().kind() == mervak::ErrorKind::Torrent);
        require(!added.error().text().empty());
        return 0;
    }
    require(manager->remove(*added, true).ok());
    return 0;
}
