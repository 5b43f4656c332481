// The files a download writes: the paths its torrent names, inside the
// download's own folder. Titles that reduce to one folder name share that
// folder, so two downloads must never write one path there, and removing one
// with its files must leave every path of the others alone.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libtorrent/fwd.hpp>

namespace mervak {

// Paths relative to the download's folder, as the engine lays them out.
using DownloadFiles = std::vector<std::filesystem::path>;

// The files of a torrent; the engine's padding files are never written and
// are left out.
DownloadFiles files_of(const lt::torrent_info& info);

// Whether `target` lies strictly under `root`, comparing whole path
// components ("/a/bc" is not under "/a/b").
bool lies_under(const std::filesystem::path& root, const std::filesystem::path& target);

// Whether two downloads in one folder would write one path: the same file,
// or a file where the other needs a folder.
bool files_overlap(const DownloadFiles& a, const DownloadFiles& b);

// Deletes `files` from `folder`, then the folders inside `folder` that held
// them and are left empty. A path that `others` (the files of the other
// downloads in the same folder) use, as a file or as a folder on the way to
// one, is kept. A symbolic link on the way to a file is never followed: the
// file behind it is not the download's to delete. Returns the system's text
// of the first file that could not be deleted.
std::optional<std::string> delete_download_files(
    const std::filesystem::path& folder, const DownloadFiles& files,
    const std::vector<std::shared_ptr<const DownloadFiles>>& others);

}  // namespace mervak
