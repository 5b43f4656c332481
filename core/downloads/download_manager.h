// DownloadManager: the launcher's one owner of the BitTorrent engine. Adds
// games from their .torrent files into folders of the download folder,
// remembers which engine download belongs to which title, folder and server
// download, pauses, resumes and removes downloads by the engine's number for
// them, and reports their status.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <libtorrent/fwd.hpp>

#include "core/downloads/download_entry.h"
#include "core/downloads/engine_lock.h"
#include "core/downloads/torrent_status.h"
#include "core/error/error.h"

namespace mervak {

class EngineRemoval;
class EngineWrites;

class DownloadManager {
public:
    // How long a removal waits for the engine's answer: a safety net, the
    // engine answers in milliseconds.
    static constexpr std::chrono::milliseconds kRemovalLimit = std::chrono::seconds(60);

    // Takes the profile's engine lock, checks the folder and starts the
    // engine on it: engine_held_elsewhere() when another launcher runs this
    // profile's engine, BadPath from the folder check, Torrent with the
    // engine's text when it does not start. The lock is held until the
    // manager ends. `adjust_engine` may change the engine's parameters just
    // before it starts (a test gives it a disk of its own).
    static Result<std::shared_ptr<DownloadManager>> create(
        const std::filesystem::path& root, std::chrono::milliseconds removal_limit = kRemovalLimit,
        const std::function<void(lt::session_params&)>& adjust_engine = {});

    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Adds the game from the whole .torrent file into its own folder under
    // root, named from the title, and returns the engine's number for the
    // download. A torrent the engine already has gives its existing number
    // and keeps its folder. Refused when its files overlap the files of
    // another listed download in the same folder.
    Result<std::size_t> add_torrent(std::string_view bytes, const std::string& title,
                                    std::uint64_t download_id);

    Status pause(std::size_t id);
    Status resume(std::size_t id);
    // Deleting the files deletes only the download's own: a path another
    // download in the same folder uses stays. Once the engine has let the
    // download go, its entry leaves too, even when some of its files cannot
    // be deleted (that answer says they were kept).
    Status remove(std::size_t id, bool delete_files);

    // Every download of this run that the engine still knows, sorted by id.
    std::vector<TorrentStatus> downloads();
    // One download; none when it was not added in this run or the engine no
    // longer knows it.
    std::optional<TorrentStatus> status(std::size_t id);

    lt::session& session() { return *session_; }

private:
    DownloadManager(EngineLock lock, std::filesystem::path root, std::unique_ptr<lt::session> session,
                    std::chrono::milliseconds removal_limit);

    // The engine's handle of download `id`; an invalid handle when the
    // engine does not know the number.
    lt::torrent_handle find(std::size_t id);
    // What is read from the engine for one download.
    EngineStatistics statistics_of(const lt::torrent_status& st) const;
    // The records of the downloads of `wanted` that the engine still knows,
    // sorted by id.
    std::vector<TorrentStatus> statuses(const std::map<std::size_t, DownloadEntry>& wanted);
    // Copies of the entries in `folder`, but for download `except`.
    std::map<std::size_t, DownloadEntry> entries_in(const std::filesystem::path& folder,
                                                    std::optional<std::size_t> except);
    // The title of a download the engine still has, other than `same`,
    // whose files in `folder` overlap `files`.
    std::optional<std::string> overlapping(const std::filesystem::path& folder, const DownloadFiles& files,
                                           const lt::torrent_handle& same);
    // Takes the entry of download `id` out of the registry.
    std::optional<DownloadEntry> take_entry(std::size_t id);
    // Deletes the files of a download taken out of the registry that no
    // download still in its folder uses; the system's text of the first
    // failure.
    std::optional<std::string> delete_own_files(const DownloadEntry& own);
    // Saves the DHT state now and then: the process ends without a shutdown,
    // so there is no last moment to save it in.
    void keep_dht_state();

    // Declared first, so that it is let go only once the engine has stopped.
    const EngineLock engine_lock_;
    const std::filesystem::path root_;
    const std::unique_ptr<lt::session> session_;
    // Before the removal, whose thread feeds it the engine's notices.
    const std::unique_ptr<EngineWrites> writes_;
    const std::unique_ptr<EngineRemoval> removal_;

    // Held from an add's overlap check until its entry is in the registry,
    // so that two adds at once cannot both pass the check; and by a removal
    // from the engine's removal until its entry is out and, with files, its
    // files are deleted, so that an add waits instead of passing the check
    // while the files it finds are about to go.
    std::mutex add_mutex_;
    std::shared_mutex registry_mutex_;
    std::map<std::size_t, DownloadEntry> registry_;

    std::mutex dht_save_mutex_;
    std::chrono::steady_clock::time_point last_dht_save_;
};

}  // namespace mervak
