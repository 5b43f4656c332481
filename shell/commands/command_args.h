// The arguments of the launcher's page commands, one record and one reader
// per command that takes any. A reader gives the whole record, or nothing
// and leaves the plain-text failure in the ArgReader. The commands missing
// here (status, begin_login, cancel_login, me, logout, downloads, settings)
// read no arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "webview/arg_reader.h"

namespace mervak::shell::commands {

struct CompleteLoginArgs {
    std::string code;
    std::string auth_state;
};
std::optional<CompleteLoginArgs> read_complete_login(webview::ArgReader& args);

struct WebSessionUrlArgs {
    std::optional<std::string> next;
};
std::optional<WebSessionUrlArgs> read_web_session_url(webview::ArgReader& args);

struct StartDownloadArgs {
    std::uint64_t download_id;
};
std::optional<StartDownloadArgs> read_start_download(webview::ArgReader& args);

// pause_download, resume_download and reveal_download.
struct DownloadIdArgs {
    std::uint64_t id;
};
std::optional<DownloadIdArgs> read_download_id(webview::ArgReader& args);

struct RemoveDownloadArgs {
    std::uint64_t id;
    bool delete_files;
};
std::optional<RemoveDownloadArgs> read_remove_download(webview::ArgReader& args);

struct SetServerArgs {
    std::string server;
};
std::optional<SetServerArgs> read_set_server(webview::ArgReader& args);

struct SetDownloadDirArgs {
    std::string dir;
};
std::optional<SetDownloadDirArgs> read_set_download_dir(webview::ArgReader& args);

}  // namespace mervak::shell::commands
