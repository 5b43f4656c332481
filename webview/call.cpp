/*
 * Implements the call handle and its one-shot answer, the command table, and two helpers for
 * command bodies. Every copy of a Call shares one CallState. answer_text flips the atomic answered
 * flag so that only the first answer of any kind goes out, either to the local callback or, for a
 * page call, as a JSON reply text posted through app->post. The posted work then releases the
 * WebKit reply and JS context references the state held. A state that is destroyed unanswered
 * posts the same release.
 */
#include "webview/call.h"

#include <fmt/format.h>

#include "webview/detail/app_core.h"

namespace mervak::webview {

namespace detail {

namespace {
// Replace rather than throw on text that is not UTF-8 (a body's path, say).
template <typename Json>
std::string json_text(const Json& value) {
    // The replace handler keeps non-UTF-8 text from throwing during the dump.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

void CallState::answer(bool ok, const nlohmann::json& value) {
    answer_text(ok, json_text(value));
}

void CallState::answer_text(bool ok, const std::string& value_text) {
    // The exchange makes exactly one answer win, even when answers race from several threads;
    // later ones return with no effect.
    if (answered.exchange(true)) {
        return;
    }
    if (local_answer) {
        return local_answer(ok, value_text);
    }
    // {"error"|"value":..,"id":..,"ok":..}: the value goes in as text so that
    // an ordered record keeps its key order.
    std::string text = "{\"id\":" + json_text(id) + ",\"ok\":" + (ok ? "true" : "false") + ",\"" +
                       (ok ? "value" : "error") + "\":" + value_text + "}";
    // Taking the reply and context out of the state leaves reply null, so the destructor does not
    // release them a second time.
    WebKitScriptMessageReply* pending = std::exchange(reply, nullptr);
    JSCContext* ctx = std::exchange(context, nullptr);
    app->post([pending, ctx, text = std::move(text)] {
        JSCValue* result = jsc_value_new_string(ctx, text.c_str());
        webkit_script_message_reply_return_value(pending, result);
        g_object_unref(result);
        webkit_script_message_reply_unref(pending);
        g_object_unref(ctx);
    });
}

CallState::~CallState() {
    // An unanswered call: WebKit answers it with undefined once the reply
    // goes, which the channel script reports as a rejection.
    if (reply != nullptr && app) {
        // Only a page call that was never answered still holds reply here. A local call never has
        // one, so its destruction posts nothing.
        app->post([pending = reply, ctx = context] {
            webkit_script_message_reply_unref(pending);
            g_object_unref(ctx);
        });
    }
}

}  // namespace detail

Call::Call(std::shared_ptr<detail::CallState> state) : state_(std::move(state)) {}

Call Call::local(const App& app, std::string command, nlohmann::json args,
                 std::function<void(bool ok, const std::string& answer)> answered) {
    auto state = std::make_shared<detail::CallState>();
    state->command = std::move(command);
    state->args = std::move(args);
    // No reply or context is set, so answer_text always routes to local_answer, which runs on
    // whichever thread answers.
    state->app = app.core();
    state->local_answer = std::move(answered);
    return Call(std::move(state));
}

const std::string& Call::command() const {
    return state_->command;
}
const nlohmann::json& Call::args() const {
    return state_->args;
}
bool Call::has_bytes_payload() const {
    return state_->bytes_payload;
}
const std::vector<std::uint8_t>& Call::bytes() const {
    return state_->bytes;
}
const std::string& Call::window_label() const {
    return state_->window_label;
}
const CallOrigin& Call::origin() const {
    return state_->origin;
}
App Call::app() const {
    return App(state_->app);
}

void Call::resolve(nlohmann::json value) const {
    state_->answer(true, std::move(value));
}
void Call::resolve_ordered(const nlohmann::ordered_json& value) const {
    state_->answer_text(true, detail::json_text(value));
}
void Call::reject(nlohmann::json error) const {
    state_->answer(false, std::move(error));
}
void Call::refuse(std::string text) const {
    // The text is dumped as a JSON string. For example, refuse("x") sends
    // {"id":..,"ok":false,"error":"x"}.
    state_->answer(false, std::move(text));
}
bool Call::answered() const {
    return state_->answered.load();
}

// A page call carrying bytes makes every read of this reader fail.
ArgReader::ArgReader(const Call& call) : ArgReader(call.args(), call.command(), call.has_bytes_payload()) {}

// ---------------------------------------------------------------------------

CommandTable& CommandTable::add(std::string key, CommandBody body) {
    // Adding an existing key replaces its earlier body.
    bodies_.insert_or_assign(std::move(key), std::move(body));
    return *this;
}

// The transparent comparator std::less<> lets a string_view be looked up without building a
// std::string.
const CommandBody* CommandTable::find(std::string_view key) const {
    auto it = bodies_.find(key);
    return it == bodies_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::keys() const {
    std::vector<std::string> out;
    // Keys come out in the map's sorted byte order.
    out.reserve(bodies_.size());
    for (const auto& [key, body] : bodies_) {
        out.push_back(key);
    }
    return out;
}

CommandBody text_command(std::string key, std::function<void(const Call&, const std::string&)> act) {
    // The key and act are captured by value. When the text argument fails, the refusal is the
    // answer; otherwise act must answer the call itself.
    return [key = std::move(key), act = std::move(act)](Call call) {
        ArgReader args(call);
        auto text = args.text(key);
        if (!args.ok()) {
            return call.refuse(args.error());
        }
        act(call, *text);
    };
}

void settle(const Call& call, const std::optional<std::string>& failure) {
    if (failure) {
        call.reject(*failure);
    } else {
        // A success answers with the JSON value null.
        call.resolve(nullptr);
    }
}

}  // namespace mervak::webview
