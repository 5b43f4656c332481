/*
 * Turns the argument object of each launcher page command into its record. Each reader pulls its
 * keys from the ArgReader, then leaves it to when_ok to keep or drop the record, depending on
 * whether the reader saw any failure. The value_or defaults only let the record be built. They
 * never reach a caller, because a record built after a failed key is dropped.
 */
#include "shell/commands/command_args.h"

#include <utility>

namespace mervak::shell::commands {

namespace {
// Keys are read in the command's own order so that the first bad one is
// the one reported; the record exists only when every key read.
template <typename Record>
std::optional<Record> when_ok(const webview::ArgReader& args, Record record) {
    // The record is always built first, even after a failure, so its fields hold placeholders
    // whenever `args` has recorded an error.
    return args.ok() ? std::optional(std::move(record)) : std::nullopt;
}
}  // namespace

std::optional<CompleteLoginArgs> read_complete_login(webview::ArgReader& args) {
    auto code = args.text("code");
    auto auth_state = args.text("authState");
    return when_ok(args, CompleteLoginArgs{code.value_or(""), auth_state.value_or("")});
}

std::optional<WebSessionUrlArgs> read_web_session_url(webview::ArgReader& args) {
    auto next = args.optional_text("next");
    return when_ok(args, WebSessionUrlArgs{next});
}

std::optional<StartDownloadArgs> read_start_download(webview::ArgReader& args) {
    auto download_id = args.u64("downloadId");
    return when_ok(args, StartDownloadArgs{download_id.value_or(0)});
}

std::optional<DownloadIdArgs> read_download_id(webview::ArgReader& args) {
    auto id = args.u64("id");
    return when_ok(args, DownloadIdArgs{id.value_or(0)});
}

std::optional<RemoveDownloadArgs> read_remove_download(webview::ArgReader& args) {
    auto id = args.u64("id");
    // The id is read before deleteFiles, so a bad id is reported even when deleteFiles is also
    // wrong.
    auto delete_files = args.boolean("deleteFiles");
    return when_ok(args, RemoveDownloadArgs{id.value_or(0), delete_files.value_or(false)});
}

std::optional<SetServerArgs> read_set_server(webview::ArgReader& args) {
    auto server = args.text("server");
    return when_ok(args, SetServerArgs{server.value_or("")});
}

std::optional<SetDownloadDirArgs> read_set_download_dir(webview::ArgReader& args) {
    auto dir = args.text("dir");
    return when_ok(args, SetDownloadDirArgs{dir.value_or("")});
}

}  // namespace mervak::shell::commands
