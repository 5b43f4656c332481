/*
 * Turns page and link requests into calls on the download manager that AppState holds, and returns
 * the first failing step's error unchanged. Starting a download runs four steps in order: the
 * session token, the server's download record, the .torrent fetch and the engine. Of the functions
 * here, only start_download_inner and remove_download send the downloads-changed event. The
 * listing and the reveal use downloads_if_started, so they never start the engine. Pause, resume
 * and remove use downloads(), whose result can be an error.
 */
#include "shell/commands/download_commands.h"

#include "core/log/log.h"
#include "shell/events.h"

namespace mervak::shell::commands {

namespace {

// One answer covers both cases in reveal_download, an engine that has not started and an unknown
// id, so the page cannot tell them apart.
CoreError not_found() {
    return CoreError::torrent("indirme bulunamadı");
}

}  // namespace

Result<TorrentStatus> start_download_without_event(AppState& state, std::uint64_t download_id) {
    auto token = state.token();
    if (!token) {
        return std::move(token).error();
    }
    const auto api = state.api();
    auto record = api->download_info(download_id, *token);
    if (!record) {
        return std::move(record).error();
    }
    // Only records of kind "torrent" go on. Any other kind is refused before the .torrent fetch,
    // so nothing more is requested for it.
    if (record->kind != "torrent") {
        return CoreError::api("Bu indirme dış bir bağlantı; uygulama üzerinden indirilemez.");
    }
    auto torrent = api->fetch_torrent(download_id, *token);
    if (!torrent) {
        return std::move(torrent).error();
    }
    // The download is named after the game when the record has one, else after its label. For
    // example, a record with no game and the label "X" is added as "X".
    const std::string title = record->game.value_or(record->label);
    auto manager = state.downloads();
    if (!manager) {
        return std::move(manager).error();
    }
    auto id = (*manager)->add_torrent(*torrent, title, download_id);
    if (!id) {
        return std::move(id).error();
    }
    // The engine already holds the download at this point. A failed status read still answers with
    // an error, even though the download was added and keeps going.
    auto status = (*manager)->status(*id);
    if (!status) {
        return CoreError::torrent("indirme başlatıldı ama durumu okunamadı");
    }
    return std::move(*status);
}

Result<TorrentStatus> start_download_inner(const webview::App& app, AppState& state,
                                           std::uint64_t download_id) {
    auto started = start_download_without_event(state, download_id);
    if (started) {
        send_downloads_changed(app);
    }
    return started;
}

std::vector<TorrentStatus> downloads(const AppState& state) {
    MLOG_DEBUG("mervak_launcher::commands", "köprü bağlandı: downloads sorgulandı");
    auto manager = state.downloads_if_started();
    if (!manager) {
        return {};
    }
    return manager->downloads();
}

mervak::Status pause_download(AppState& state, std::uint64_t id) {
    auto manager = state.downloads();
    if (!manager) {
        return std::move(manager).error();
    }
    return (*manager)->pause(id);
}

mervak::Status resume_download(AppState& state, std::uint64_t id) {
    auto manager = state.downloads();
    if (!manager) {
        return std::move(manager).error();
    }
    return (*manager)->resume(id);
}

mervak::Status remove_download(const webview::App& app, AppState& state, std::uint64_t id,
                               bool delete_files) {
    auto manager = state.downloads();
    if (!manager) {
        return std::move(manager).error();
    }
    // This is read before remove, so the check below can see that the download was listed and is
    // now gone even when remove reports an error.
    const bool listed = (*manager)->status(id).has_value();
    auto removed = (*manager)->remove(id, delete_files);
    // The list changed whenever the download left it: also when the answer
    // is that some of its files could not be deleted.
    if (removed || (listed && !(*manager)->status(id))) {
        send_downloads_changed(app);
    }
    return removed;
}

Result<std::string> reveal_download(const AppState& state, std::uint64_t id) {
    auto manager = state.downloads_if_started();
    if (!manager) {
        return not_found();
    }
    auto status = manager->status(id);
    if (!status) {
        return not_found();
    }
    return std::move(status->folder);
}

}  // namespace mervak::shell::commands
