// What the launcher remembers of one download it added in this run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/downloads/download_files.h"

namespace mervak {

struct DownloadEntry {
    // The title the download was added with.
    std::string title;
    // The download's own folder: the download folder, absolute and in the
    // one spelling the manager fixed at its start, joined with one name.
    std::filesystem::path folder;
    // The server's id of the download the torrent was fetched for.
    std::uint64_t download_id = 0;
    // The torrent's files inside `folder`; shared, so that copies of the
    // registry stay cheap.
    std::shared_ptr<const DownloadFiles> files;

    bool operator==(const DownloadEntry&) const = default;
};

}  // namespace mervak
