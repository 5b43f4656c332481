#include "core/downloads/download_manager.h"

#include <algorithm>
#include <utility>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "core/downloads/download_files.h"
#include "core/downloads/engine_removal.h"
#include "core/downloads/engine_session.h"
#include "core/downloads/engine_writes.h"
#include "core/downloads/folder_name.h"
#include "core/settings/download_dir.h"
#include "core/settings/settings.h"

namespace mervak {
namespace {

constexpr std::size_t kMaxTorrentBytes = 8 * 1024 * 1024;
constexpr auto kDhtSaveInterval = std::chrono::minutes(5);
constexpr double kMiB = 1024.0 * 1024.0;

EngineState engine_state(const lt::torrent_status& st) {
    if (st.errc) {
        return EngineState::Error;
    }
    if (st.flags & lt::torrent_flags::paused) {
        return EngineState::Paused;
    }
    switch (st.state) {
        case lt::torrent_status::downloading:
        case lt::torrent_status::finished:
        case lt::torrent_status::seeding:
            return EngineState::Live;
        case lt::torrent_status::checking_files:
        case lt::torrent_status::checking_resume_data:
        case lt::torrent_status::downloading_metadata:
        default:
            // Also the engine's two legacy states, queued for checking and
            // allocating: both mean the download is being prepared.
            return EngineState::Initialising;
    }
}

std::uint64_t bytes(std::int64_t count) {
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

// The folder the engine writes the download's files to, in the manager's
// one spelling of folders.
std::filesystem::path save_path_of(const lt::torrent_handle& handle, const std::filesystem::path& fallback) {
    try {
        return absolute_folder(handle.status(lt::torrent_handle::query_save_path).save_path);
    } catch (const lt::system_error&) {
        // Let go meanwhile: the add below starts it anew.
        return fallback;
    }
}

// Pauses or resumes a download; the engine refuses with its own text.
template <typename Action>
Status control(const lt::torrent_handle& handle, Action action) {
    if (!handle.is_valid()) {
        return CoreError::torrent("indirme bulunamadı");
    }
    try {
        action(handle);
    } catch (const lt::system_error& e) {
        return CoreError::torrent(e.code().message());
    }
    return ok_status();
}

}  // namespace

EngineStatistics DownloadManager::statistics_of(const lt::torrent_status& st) const {
    EngineStatistics stats;
    stats.state = engine_state(st);
    stats.total_bytes = bytes(st.total_wanted);
    stats.progress_bytes = bytes(st.total_wanted_done);
    stats.uploaded_bytes = bytes(st.all_time_upload);
    // Finished once every piece is had and in the files: a piece is had
    // once it passed its hash check, which may be before it is written.
    stats.finished = st.is_finished && writes_->written(st);
    if (st.errc) {
        stats.error = st.errc.message();
    }
    if (stats.state == EngineState::Live) {
        stats.download_mbps = st.download_payload_rate / kMiB;
        stats.upload_mbps = st.upload_payload_rate / kMiB;
    }
    return stats;
}

DownloadManager::DownloadManager(EngineLock lock, std::filesystem::path root,
                                 std::unique_ptr<lt::session> session,
                                 std::chrono::milliseconds removal_limit)
    : engine_lock_(std::move(lock)),
      root_(std::move(root)),
      session_(std::move(session)),
      writes_(std::make_unique<EngineWrites>()),
      removal_(std::make_unique<EngineRemoval>(*session_, removal_limit,
                                               [this](const lt::alert& a) { writes_->notice(a); })),
      last_dht_save_(std::chrono::steady_clock::now()) {}

DownloadManager::~DownloadManager() {
    save_dht_state(*session_);
}

Result<std::shared_ptr<DownloadManager>> DownloadManager::create(
    const std::filesystem::path& root, std::chrono::milliseconds removal_limit,
    const std::function<void(lt::session_params&)>& adjust_engine) {
    // Taken first: a launcher that finds another's engine running on the
    // profile starts none, and reads or writes nothing of the engine's.
    auto lock = EngineLock::take();
    if (!lock) {
        return std::move(lock).error();
    }
    // Every folder the manager keeps and compares derives from this one
    // spelling, fixed now: the folder the check created and probed, as the
    // system resolved it. The text of the settings may be relative, spelled
    // in many ways or pass a link before "..", and the working folder may
    // change later.
    auto checked = resolve_download_dir(root);
    if (!checked) {
        return std::move(checked).error();
    }
    auto session = start_engine_session(adjust_engine);
    if (!session) {
        return std::move(session).error();
    }
    return std::shared_ptr<DownloadManager>(
        new DownloadManager(std::move(*lock), std::move(*checked), std::move(*session), removal_limit));
}

Result<std::size_t> DownloadManager::add_torrent(std::string_view bytes, const std::string& title,
                                                 std::uint64_t download_id) {
    if (bytes.empty() || bytes.size() > kMaxTorrentBytes) {
        return CoreError::torrent("torrent dosyası geçersiz boyutta");
    }
    if (bytes.front() != 'd') {
        return CoreError::torrent("geçerli bir torrent dosyası değil");
    }
    const auto target = root_ / folder_name_for(title);
    if (!lies_under(root_, target)) {
        return CoreError::bad_path("hedef klasör kök dışında");
    }
    // A title may name a folder the download folder itself could not be,
    // such as "autostart" under ~/.config.
    if (auto refused = check_folder_refusals(target, FolderMatch::WholeNames); !refused) {
        return std::move(refused).error();
    }

    lt::error_code ec;
    auto info = std::make_shared<lt::torrent_info>(
        lt::span<const char>(bytes.data(), static_cast<long>(bytes.size())), ec, lt::from_span);
    if (ec) {
        return CoreError::torrent(ec.message());
    }
    // One add at a time from the overlap check to the registry insert.
    std::lock_guard adding(add_mutex_);
    // A torrent the engine already has keeps the folder its files are in.
    const lt::torrent_handle existing = session_->find_torrent(info->info_hashes().get_best());
    const auto folder = existing.is_valid() ? save_path_of(existing, target) : target;
    auto files = std::make_shared<const DownloadFiles>(files_of(*info));
    if (const auto other = overlapping(folder, *files, existing)) {
        return CoreError::torrent("bu indirmenin dosyaları \"" + *other +
                                  "\" indirmesinin dosyalarıyla çakışıyor");
    }
    lt::add_torrent_params params;
    params.ti = std::move(info);
    params.save_path = folder.string();
    // Started at once and never queued or paused by the engine on its own;
    // a torrent it already has answers with that download.
    params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed |
                      lt::torrent_flags::duplicate_is_error);
    const lt::torrent_handle handle = session_->add_torrent(std::move(params), ec);
    if (ec) {
        return CoreError::torrent(ec.message());
    }
    if (!handle.is_valid()) {
        return CoreError::torrent("torrent eklenemedi");
    }
    const std::size_t id = handle.id();
    {
        std::unique_lock lock(registry_mutex_);
        registry_[id] = DownloadEntry{title, folder, download_id, std::move(files)};
    }
    keep_dht_state();
    return id;
}

Status DownloadManager::pause(std::size_t id) {
    keep_dht_state();
    return control(find(id), [](const lt::torrent_handle& h) { h.pause(); });
}

Status DownloadManager::resume(std::size_t id) {
    keep_dht_state();
    return control(find(id), [](const lt::torrent_handle& h) { h.resume(); });
}

Status DownloadManager::remove(std::size_t id, bool delete_files) {
    // Adds wait until the removal is through. The same game added once the
    // engine has let it go would otherwise lose files that are still being
    // deleted; and a download added then may get the number just freed (the
    // engine's numbers are not handed out once only), whose entry the
    // removal would then take.
    std::lock_guard adding(add_mutex_);
    // The engine deletes only the download's part file: its own deletion
    // would take every file of the torrent, shared or not.
    const auto flags = delete_files ? lt::session::delete_partfile : lt::remove_flags_t{};
    const auto refused = removal_->remove(find(id), flags);
    // The registry holds what the engine holds: a download the engine kept
    // keeps its entry.
    if (refused && find(id).is_valid()) {
        return CoreError::torrent(*refused);
    }
    // The engine has let the download go, so its entry leaves, whatever
    // then becomes of its files.
    const auto own = take_entry(id);
    if (refused) {
        return CoreError::torrent(*refused);
    }
    if (delete_files && own) {
        if (auto error = delete_own_files(*own)) {
            return CoreError::torrent("indirme kaldırıldı, ama bazı dosyaları silinemedi ve yerinde kaldı: " +
                                      *error);
        }
    }
    keep_dht_state();
    return ok_status();
}

std::vector<TorrentStatus> DownloadManager::downloads() {
    std::map<std::size_t, DownloadEntry> copies;
    {
        std::shared_lock lock(registry_mutex_);
        copies = registry_;
    }
    auto out = statuses(copies);
    keep_dht_state();
    return out;
}

std::optional<TorrentStatus> DownloadManager::status(std::size_t id) {
    std::map<std::size_t, DownloadEntry> wanted;
    {
        std::shared_lock lock(registry_mutex_);
        const auto it = registry_.find(id);
        if (it == registry_.end()) {
            return std::nullopt;
        }
        wanted.insert(*it);
    }
    auto found = statuses(wanted);
    if (found.empty()) {
        return std::nullopt;
    }
    return std::move(found.front());
}

std::vector<TorrentStatus> DownloadManager::statuses(const std::map<std::size_t, DownloadEntry>& wanted) {
    // One call into the engine: it shows every download's status to the
    // predicate, which keeps the record there and selects nothing to copy out.
    std::vector<TorrentStatus> out;
    session_->get_torrent_status(
        [&](const lt::torrent_status& st) {
            const std::size_t id = st.handle.id();
            if (const auto it = wanted.find(id); it != wanted.end()) {
                out.push_back(build_status(id, it->second, statistics_of(st)));
            }
            return false;
        },
        lt::status_flags_t::all());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return out;
}

std::map<std::size_t, DownloadEntry> DownloadManager::entries_in(const std::filesystem::path& folder,
                                                                 std::optional<std::size_t> except) {
    std::map<std::size_t, DownloadEntry> out;
    std::shared_lock lock(registry_mutex_);
    for (const auto& [id, entry] : registry_) {
        if (id != except && entry.folder == folder) {
            out.emplace(id, entry);
        }
    }
    return out;
}

std::optional<std::string> DownloadManager::overlapping(const std::filesystem::path& folder,
                                                        const DownloadFiles& files,
                                                        const lt::torrent_handle& same) {
    const auto entries = entries_in(folder, std::nullopt);
    if (entries.empty()) {
        return std::nullopt;
    }
    // Only the downloads the engine still has write to the folder: an entry
    // whose removal the engine did not confirm blocks no one for good.
    for (const auto& handle : session_->get_torrents()) {
        const auto it = entries.find(handle.id());
        if (it != entries.end() && handle != same && files_overlap(files, *it->second.files)) {
            return it->second.title;
        }
    }
    return std::nullopt;
}

std::optional<DownloadEntry> DownloadManager::take_entry(std::size_t id) {
    std::unique_lock lock(registry_mutex_);
    auto node = registry_.extract(id);
    if (node.empty()) {
        return std::nullopt;
    }
    return std::move(node.mapped());
}

std::optional<std::string> DownloadManager::delete_own_files(const DownloadEntry& own) {
    // Every entry left in the folder counts here, whether its status is
    // listed or not: a file kept by mistake can be deleted later, a file
    // deleted by mistake is lost.
    std::vector<std::shared_ptr<const DownloadFiles>> others;
    for (auto& [other_id, entry] : entries_in(own.folder, std::nullopt)) {
        others.push_back(std::move(entry.files));
    }
    return delete_download_files(own.folder, *own.files, others);
}

lt::torrent_handle DownloadManager::find(std::size_t id) {
    for (auto& handle : session_->get_torrents()) {
        if (handle.id() == id) {
            return handle;
        }
    }
    return {};
}

void DownloadManager::keep_dht_state() {
    std::unique_lock lock(dht_save_mutex_, std::try_to_lock);
    const auto now = std::chrono::steady_clock::now();
    if (!lock || now - last_dht_save_ < kDhtSaveInterval) {
        return;
    }
    last_dht_save_ = now;
    save_dht_state(*session_);
}

}  // namespace mervak
