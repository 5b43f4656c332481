/*
 * Works out which paths a download's torrent writes inside its folder, and deletes them without
 * touching another download's paths. files_of lists the torrent's real files, and folders_of
 * expands such a list into the folders on the way to them. files_overlap compares two lists both
 * as files and as those folders, and delete_download_files uses the same folder sets to decide
 * what to skip.
 */
#include "core/downloads/download_files.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <libtorrent/file_storage.hpp>
#include <libtorrent/torrent_info.hpp>

namespace mervak {
namespace {

namespace fs = std::filesystem;

using PathSet = std::set<fs::path>;

// Every folder on the way to the files, relative to the download's folder.
PathSet folders_of(const DownloadFiles& files) {
    PathSet out;
    // Folders go in from deepest to shallowest, so one already present means all its parents are
    // too: after "a/b/c.bin", the file "a/b/d.bin" stops at "a/b".
    for (const auto& file : files) {
        for (auto folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
            if (!out.insert(folder).second) {
                break;  // its own folders are in already
            }
        }
    }
    return out;
}

// Whether `relative` names a path inside `folder` that is reached without
// passing a symbolic link.
bool reached_without_links(const fs::path& folder, const fs::path& relative) {
    // An empty, absolute or rooted path could name something outside `folder` once joined.
    if (relative.empty() || !relative.is_relative()) {
        return false;
    }
    for (const auto& part : relative) {
        if (part == "." || part == "..") {
            return false;
        }
    }
    fs::path at = folder;
    // Only the folders on the way are checked; a link at the file's own place is removed as a link
    // by fs::remove, its target untouched.
    for (const auto& part : relative.parent_path()) {
        at /= part;
        std::error_code ec;
        // A part that does not exist reports no link and the walk goes on.
        if (fs::is_symlink(fs::symlink_status(at, ec))) {
            return false;
        }
    }
    return true;
}

}  // namespace

DownloadFiles files_of(const lt::torrent_info& info) {
    const lt::file_storage& storage = info.files();
    DownloadFiles out;
    for (const lt::file_index_t i : storage.file_range()) {
        // Padding files are never written to disk, so they are neither compared nor deleted.
        if (!storage.pad_file_at(i)) {
            out.emplace_back(storage.file_path(i));
        }
    }
    return out;
}

bool lies_under(const fs::path& root, const fs::path& target) {
    auto base = root.lexically_normal();
    // A root spelled "/a/b/" normalises to an empty last component, which would never match a
    // target's; "/" keeps its form.
    if (!base.has_filename() && base.has_relative_path()) {
        base = base.parent_path();
    }
    const auto full = target.lexically_normal();
    const auto [b, t] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
    // Requiring a component left over makes the root itself not under itself; "/a/bc" fails at
    // "bc" against "b".
    return b == base.end() && t != full.end();
}

bool files_overlap(const DownloadFiles& a, const DownloadFiles& b) {
    const PathSet b_files(b.begin(), b.end());
    const PathSet b_folders = folders_of(b);
    // A file of `a` clashes whether `b` writes a file there or needs a folder there.
    const bool file_taken = std::any_of(a.begin(), a.end(), [&](const fs::path& file) {
        return b_files.count(file) != 0 || b_folders.count(file) != 0;
    });
    if (file_taken) {
        return true;
    }
    const PathSet a_folders = folders_of(a);
    // The reverse case: a folder `a` needs where `b` writes a file.
    return std::any_of(a_folders.begin(), a_folders.end(),
                       [&](const fs::path& folder) { return b_files.count(folder) != 0; });
}

std::optional<std::string> delete_download_files(
    const fs::path& folder, const DownloadFiles& files,
    const std::vector<std::shared_ptr<const DownloadFiles>>& others) {
    PathSet in_use;
    for (const auto& other : others) {
        in_use.insert(other->begin(), other->end());
        in_use.merge(folders_of(*other));
    }
    std::optional<std::string> failure;
    for (const auto& file : files) {
        if (in_use.count(file) != 0 || !reached_without_links(folder, file)) {
            continue;
        }
        std::error_code ec;
        fs::remove(folder / file, ec);
        // A path that is already missing counts as deleted, not as a failure.
        const bool gone = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
        // Later errors are dropped; the first one is reported.
        if (ec && !gone && !failure) {
            failure = ec.message();
        }
    }
    // Deepest first, so a folder is empty by the time its turn comes; one
    // that still holds anything stays.
    const PathSet folders = folders_of(files);
    // The set orders "a" before "a/b", so walking it backwards reaches children first. Removing a
    // folder that is not empty fails, and that error is ignored.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::error_code ec;
        const auto path = folder / *it;
        // symlink_status keeps a link or a file at the folder's name from being taken for a
        // folder.
        if (in_use.count(*it) == 0 && reached_without_links(folder, *it) &&
            fs::is_directory(fs::symlink_status(path, ec))) {
            fs::remove(path, ec);
        }
    }
    return failure;
}

}  // namespace mervak
