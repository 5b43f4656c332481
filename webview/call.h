// One page call as a command body sees it, its one answer, the readers of its
// arguments, and the table of command bodies.
//
// A body runs on a worker thread of the shell's pool, never on the main
// thread. It answers exactly once, from any thread, with one of:
//   call.resolve(json)   success: the page's promise resolves with the value
//   call.resolve_ordered(ordered_json)   the same, object keys in their order
//   call.reject(json)    command error: the promise rejects with the object
//   call.refuse(text)    the shell's plain-text answer (argument errors): the
//                        promise rejects with the text as a JSON string
// Later answers are ignored. A body that needs GTK (a dialog, a window query)
// posts that work with call.app().run_on_main(...) and answers from there.
//
//   table.add("pause_download", [state](webview::Call call) {
//       webview::ArgReader args(call);
//       auto id = args.u64("id");
//       if (!args.ok()) return call.refuse(args.error());
//       ...
//       call.resolve(nullptr);
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview/arg_reader.h"
#include "webview/permissions.h"

namespace mervak::webview {

class App;

namespace detail {
struct CallState;
}

// A copyable handle on one page call; every copy answers the same call.
class Call {
public:
    explicit Call(std::shared_ptr<detail::CallState> state);
    // A call that no page made, to run a command body of the table without
    // a window (a test drives the launcher's commands so): `answered`
    // receives its one answer on the thread that gives it, as a page would:
    // whether it succeeded, and the JSON text of the value or the error.
    static Call local(const App& app, std::string command, nlohmann::json args,
                      std::function<void(bool ok, const std::string& answer)> answered);

    // The command key exactly as the page sent it.
    const std::string& command() const;
    // The JSON arguments (normally an object); null when the page sent bytes.
    const nlohmann::json& args() const;
    // Whether the page sent a raw byte payload instead of JSON arguments.
    bool has_bytes_payload() const;
    const std::vector<std::uint8_t>& bytes() const;

    const std::string& window_label() const;
    const CallOrigin& origin() const;

    // The application that received the call (windows, events, main thread).
    App app() const;

    void resolve(nlohmann::json value) const;
    // Success with a record whose keys keep their order (nlohmann::json
    // would sort them).
    void resolve_ordered(const nlohmann::ordered_json& value) const;
    void reject(nlohmann::json error) const;
    void refuse(std::string text) const;
    bool answered() const;

private:
    std::shared_ptr<detail::CallState> state_;
};

// What a command body is handed; it runs on a worker thread.
using CommandBody = std::function<void(Call)>;

// Command bodies by key. Keys match by exact byte equality (letter case
// matters, nothing is trimmed).
class CommandTable {
public:
    CommandTable& add(std::string key, CommandBody body);
    const CommandBody* find(std::string_view key) const;
    std::vector<std::string> keys() const;

private:
    std::map<std::string, CommandBody, std::less<>> bodies_;
};

// A command whose one argument is the text under `key`: an argument error is
// refused, otherwise `act` answers.
CommandBody text_command(std::string key, std::function<void(const Call&, const std::string&)> act);

// Answers null, or rejects with the failure's text.
void settle(const Call& call, const std::optional<std::string>& failure);

}  // namespace mervak::webview
