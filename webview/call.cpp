#include "webview/call.h"

#include <fmt/format.h>

#include "webview/detail/app_core.h"

namespace mervak::webview {

namespace detail {

namespace {
// Replace rather than throw on text that is not UTF-8 (a body's path, say).
template <typename Json>
std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

void CallState::answer(bool ok, const nlohmann::json& value) {
    answer_text(ok, json_text(value));
}

void CallState::answer_text(bool ok, const std::string& value_text) {
    if (answered.exchange(true)) {
        return;
    }
    // {"error"|"value":..,"id":..,"ok":..}: the value goes in as text so that
    // an ordered record keeps its key order.
    std::string text = "{\"id\":" + json_text(id) + ",\"ok\":" + (ok ? "true" : "false") + ",\"" +
                       (ok ? "value" : "error") + "\":" + value_text + "}";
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
        app->post([pending = reply, ctx = context] {
            webkit_script_message_reply_unref(pending);
            g_object_unref(ctx);
        });
    }
}

}  // namespace detail

Call::Call(std::shared_ptr<detail::CallState> state) : state_(std::move(state)) {}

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
    state_->answer(false, std::move(text));
}
bool Call::answered() const {
    return state_->answered.load();
}

// ---------------------------------------------------------------------------

namespace {

// How a value that has the wrong kind is named in the argument error.
std::string describe(const nlohmann::json& v) {
    const auto dump = [&] { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
    switch (v.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return fmt::format("boolean `{}`", dump());
        case nlohmann::json::value_t::number_integer:
            return fmt::format("integer `{}`", dump());
        case nlohmann::json::value_t::number_unsigned:
            return fmt::format("integer `{}`", dump());
        case nlohmann::json::value_t::number_float:
            return fmt::format("floating point `{}`", dump());
        case nlohmann::json::value_t::string:
            return fmt::format("string {}", dump());
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

}  // namespace

ArgReader::ArgReader(const Call& call) : call_(call) {}

void ArgReader::fail(std::string_view key, std::string_view reason) {
    if (ok()) {
        error_ = fmt::format("invalid args `{}` for command `{}`: {}", key, call_.command(), reason);
    }
}

void ArgReader::wrong_kind(std::string_view key, const nlohmann::json& found, std::string_view expected) {
    fail(key, fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

const nlohmann::json* ArgReader::present(std::string_view key) {
    if (!ok()) {
        return nullptr;
    }
    if (call_.has_bytes_payload()) {
        fail(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                              call_.command(), key));
        return nullptr;
    }
    const auto& args = call_.args();
    if (args.is_object()) {
        if (auto it = args.find(key); it != args.end()) {
            return &*it;
        }
    }
    return nullptr;
}

const nlohmann::json* ArgReader::required(std::string_view key, std::string_view expected,
                                          bool (*is_kind)(const nlohmann::json&)) {
    const auto* v = present(key);
    if (v == nullptr) {
        if (ok()) {
            fail(key, fmt::format("command {} missing required key {}", call_.command(), key));
        }
        return nullptr;
    }
    if (!is_kind(*v)) {
        wrong_kind(key, *v, expected);
        return nullptr;
    }
    return v;
}

std::optional<nlohmann::json> ArgReader::value(std::string_view key) {
    const auto* v = required(key, "", [](const nlohmann::json&) { return true; });
    return v ? std::optional(*v) : std::nullopt;
}

std::optional<std::string> ArgReader::text(std::string_view key) {
    const auto* v = required(key, "a string", [](const nlohmann::json& j) { return j.is_string(); });
    return v ? std::optional(v->get<std::string>()) : std::nullopt;
}

std::optional<std::string> ArgReader::optional_text(std::string_view key) {
    const auto* v = present(key);
    if (v == nullptr || v->is_null()) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        wrong_kind(key, *v, "a string or null");
        return std::nullopt;
    }
    return v->get<std::string>();
}

std::optional<std::uint64_t> ArgReader::u64(std::string_view key) {
    // nlohmann keeps a non-negative integer literal as number_unsigned; a
    // negative one, a fraction, an exponent or a literal beyond 2^64-1 is
    // anything else.
    const auto* v = required(key, "an unsigned 64-bit integer",
                             [](const nlohmann::json& j) { return j.is_number_unsigned(); });
    return v ? std::optional(v->get<std::uint64_t>()) : std::nullopt;
}

std::optional<bool> ArgReader::boolean(std::string_view key) {
    const auto* v = required(key, "a boolean", [](const nlohmann::json& j) { return j.is_boolean(); });
    return v ? std::optional(v->get<bool>()) : std::nullopt;
}

std::optional<std::vector<std::string>> ArgReader::text_list(std::string_view key) {
    const auto* v =
        required(key, "a sequence of strings", [](const nlohmann::json& j) { return j.is_array(); });
    if (v == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    for (const auto& item : *v) {
        if (!item.is_string()) {
            wrong_kind(key, item, "a string");
            return std::nullopt;
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

// ---------------------------------------------------------------------------

CommandTable& CommandTable::add(std::string key, CommandBody body) {
    bodies_.insert_or_assign(std::move(key), std::move(body));
    return *this;
}

const CommandBody* CommandTable::find(std::string_view key) const {
    auto it = bodies_.find(key);
    return it == bodies_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::keys() const {
    std::vector<std::string> out;
    out.reserve(bodies_.size());
    for (const auto& [key, body] : bodies_) {
        out.push_back(key);
    }
    return out;
}

CommandBody text_command(std::string key, std::function<void(const Call&, const std::string&)> act) {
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
        call.resolve(nullptr);
    }
}

}  // namespace mervak::webview
