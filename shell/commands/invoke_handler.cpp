/*
 * Builds the command table that the shell dispatches page calls to. Each named entry wraps a body
 * from the command files and looks up the process-wide AppState when it is called. Entries made
 * with plain take no arguments. Entries made with with_args first run a reader over the call's
 * arguments and refuse with the reader's text before the body can run. The answer helpers turn a
 * body's result into a single resolve or reject: an error becomes a reject with the error payload,
 * a successful Status becomes null, and text or records are resolved. The status, downloads and
 * settings entries build their JSON inline.
 */
#include "shell/commands/invoke_handler.h"

#include <functional>
#include <optional>
#include <type_traits>

#include "core/error/error_payload.h"
#include "shell/commands/command_args.h"
#include "shell/commands/download_commands.h"
#include "shell/commands/session_commands.h"
#include "shell/commands/settings_commands.h"
#include "shell/fatal_stop.h"
#include "shell/managed_state.h"
#include "webview/app.h"

namespace mervak::shell {

namespace {

using nlohmann::ordered_json;
using webview::ArgReader;
using webview::Call;

// This runs inside every entry at call time, not when the table is built, so the table can exist
// before the state is published. A call made without the state ends the process through
// fatal_stop, which never returns.
AppState& state_of_run() {
    auto state = managed_state();
    if (!state) {
        // No page exists before the setup step publishes the state.
        fatal_stop("MERVAK: komut uygulama durumu olmadan çağrıldı");
    }
    // The managed state lives as long as the process.
    return *state;
}

// Every command error reaches the page in one shape, the payload built by error_payload.
void fail(const Call& call, CoreError error) {
    call.reject(error_payload(std::move(error)));
}

// A Status carries no value, so success resolves with null. Failure goes through fail like every
// other command error.
void answer(const Call& call, const mervak::Status& done) {
    if (!done) {
        return fail(call, done.error());
    }
    call.resolve(nullptr);
}

void answer(const Call& call, Result<std::string> text) {
    if (!text) {
        return fail(call, std::move(text).error());
    }
    call.resolve(std::move(text).value());
}

// This serves records of any type. The function pointer picks the converter, and resolve_ordered
// keeps the keys in the order the converter inserted them.
template <typename Record>
void answer_record(const Call& call, Result<Record> record, ordered_json (*to_json)(const Record&)) {
    if (!record) {
        return fail(call, std::move(record).error());
    }
    call.resolve_ordered(to_json(*record));
}

// These wrappers give each converter the exact signature ordered_json(*)(const Record&) that
// answer_record's pointer parameter needs.
ordered_json user_json(const User& user) {
    return to_page_json(user);
}
ordered_json torrent_json(const TorrentStatus& status) {
    return status.serialize();
}

// An entry that reads nothing.
webview::CommandBody plain(std::function<void(const Call&, AppState&)> body) {
    // The body is moved into the entry once. Each call then runs it with the state looked up at
    // that moment.
    return [body = std::move(body)](Call call) { body(call, state_of_run()); };
}

// An entry that reads its arguments with `read` and runs `body` only when
// they all read; otherwise the call is refused with the reader's text.
template <typename Args>
webview::CommandBody with_args(
    std::optional<Args> (*read)(ArgReader&),
    std::type_identity_t<std::function<void(const Call&, AppState&, const Args&)>> body) {
    // Args comes from the explicit template argument. type_identity_t keeps body out of deduction,
    // so the lambda passed there just converts to the std::function.
    return [read, body = std::move(body)](Call call) {
        AppState& state = state_of_run();
        ArgReader reader(call);
        auto args = read(reader);
        if (!args) {
            // Argument errors are answered with refuse and the reader's text, not with reject and
            // an error payload as command errors are.
            return call.refuse(reader.error());
        }
        body(call, state, *args);
    };
}

}  // namespace

// The table has sixteen entries, keyed by the name the page invokes. The shell's permission table
// is checked before any of them runs.
webview::CommandTable invoke_handler() {
    webview::CommandTable table;
    table.add("status", plain([](const Call& call, AppState& state) {
                  call.resolve_ordered(commands::status(state).serialize());
              }));
    table.add("begin_login",
              plain([](const Call& call, AppState& state) { answer(call, commands::begin_login(state)); }));
    table.add("cancel_login", plain([](const Call& call, AppState& state) {
                  // cancel_login returns nothing, so this entry always resolves null.
                  commands::cancel_login(state);
                  call.resolve(nullptr);
              }));
    table.add("complete_login",
              with_args<commands::CompleteLoginArgs>(
                  commands::read_complete_login, [](const Call& call, AppState& state, const auto& args) {
                      answer_record(call, commands::complete_login(state, args.code, args.auth_state),
                                    user_json);
                  }));
    table.add("me", plain([](const Call& call, AppState& state) {
                  answer_record(call, commands::me(state), user_json);
              }));
    table.add("logout",
              plain([](const Call& call, AppState& state) { answer(call, commands::logout(state)); }));
    table.add("web_session_url",
              with_args<commands::WebSessionUrlArgs>(
                  commands::read_web_session_url, [](const Call& call, AppState& state, const auto& args) {
                      answer(call, commands::web_session_url(state, args.next));
                  }));
    table.add("start_download",
              with_args<commands::StartDownloadArgs>(
                  commands::read_start_download, [](const Call& call, AppState& state, const auto& args) {
                      // The app is passed in so a successful start can send the downloads-changed
                      // event. The page's answer is the new download's status.
                      answer_record(call, commands::start_download_inner(call.app(), state, args.download_id),
                                    torrent_json);
                  }));
    table.add("downloads", plain([](const Call& call, AppState& state) {
                  // The list starts as an explicit empty array, so when there are no downloads, or
                  // the engine has not started, the page gets [] rather than null.
                  ordered_json list = ordered_json::array();
                  for (const auto& status : commands::downloads(state)) {
                      list.push_back(status.serialize());
                  }
                  call.resolve_ordered(std::move(list));
              }));
    table.add("pause_download",
              with_args<commands::DownloadIdArgs>(commands::read_download_id,
                                                  [](const Call& call, AppState& state, const auto& args) {
                                                      answer(call, commands::pause_download(state, args.id));
                                                  }));
    table.add("resume_download",
              with_args<commands::DownloadIdArgs>(commands::read_download_id,
                                                  [](const Call& call, AppState& state, const auto& args) {
                                                      answer(call, commands::resume_download(state, args.id));
                                                  }));
    table.add("remove_download",
              with_args<commands::RemoveDownloadArgs>(
                  commands::read_remove_download, [](const Call& call, AppState& state, const auto& args) {
                      answer(call, commands::remove_download(call.app(), state, args.id, args.delete_files));
                  }));
    table.add("reveal_download",
              with_args<commands::DownloadIdArgs>(commands::read_download_id,
                                                  [](const Call& call, AppState& state, const auto& args) {
                                                      answer(call, commands::reveal_download(state, args.id));
                                                  }));
    table.add("settings", plain([](const Call& call, AppState& state) {
                  auto record = settings_record(state.settings());
                  // When settings_record yields nothing, the call is refused with fixed text
                  // rather than rejected with an error payload.
                  if (!record) {
                      return call.refuse("path contains invalid UTF-8 characters");
                  }
                  call.resolve_ordered(std::move(*record));
              }));
    table.add("set_server",
              with_args<commands::SetServerArgs>(
                  commands::read_set_server, [](const Call& call, AppState& state, const auto& args) {
                      // set_server gets the app so it can send the main window to the new address.
                      answer(call, commands::set_server(call.app(), state, args.server));
                  }));
    table.add("set_download_dir",
              with_args<commands::SetDownloadDirArgs>(
                  commands::read_set_download_dir, [](const Call& call, AppState& state, const auto& args) {
                      answer(call, commands::set_download_dir(state, args.dir));
                  }));
    return table;
}

}  // namespace mervak::shell
