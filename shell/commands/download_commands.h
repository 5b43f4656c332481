// The download commands and the start-download body that a download link
// shares with them. Engine numbers (`id`) are the download manager's; a
// `download_id` is the server's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/downloads/torrent_status.h"
#include "shell/app_state.h"
#include "webview/app.h"

namespace mervak::shell::commands {

// Token, record, .torrent file, then the engine: it starts only once the
// first three have passed their checks. The new download's status; an error
// too when it could not be read. Sends no event: a caller that tells the
// pages more sends "mervak://downloads-changed" together with its own.
Result<TorrentStatus> start_download_without_event(AppState& state, std::uint64_t download_id);
// The same, then "mervak://downloads-changed" when it succeeded.
Result<TorrentStatus> start_download_inner(const webview::App& app, AppState& state,
                                           std::uint64_t download_id);

// Never starts the engine.
std::vector<TorrentStatus> downloads(const AppState& state);
mervak::Status pause_download(AppState& state, std::uint64_t id);
mervak::Status resume_download(AppState& state, std::uint64_t id);
mervak::Status remove_download(const webview::App& app, AppState& state, std::uint64_t id, bool delete_files);
// The download's folder; never starts the engine.
Result<std::string> reveal_download(const AppState& state, std::uint64_t id);

}  // namespace mervak::shell::commands
