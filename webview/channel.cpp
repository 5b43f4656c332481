// The native end of the command channel: a page call, as the channel script
// posts it, is checked against the permission table, then looked up in the
// command table, then handed to the pool. Refusals are answered here at once.
#include <fmt/format.h>
#include <glib.h>

#include "webview/detail/app_core.h"

namespace mervak::webview::detail {

namespace {

std::optional<std::string> string_at(JSCValue* array, unsigned index) {
    JSCValue* item = jsc_value_object_get_property_at_index(array, index);
    std::optional<std::string> out;
    if (jsc_value_is_string(item)) {
        gchar* text = jsc_value_to_string(item);
        out = text;
        g_free(text);
    }
    g_object_unref(item);
    return out;
}

bool is_embedded(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), kBrowserAddress, nullptr);
    if (uri == nullptr) {
        return false;
    }
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const bool embedded = scheme != nullptr && host != nullptr &&
                          g_ascii_strcasecmp(scheme, kAssetScheme.data()) == 0 &&
                          g_ascii_strcasecmp(host, kAssetHost.data()) == 0;
    g_uri_unref(uri);
    return embedded;
}

void reply_now(JSCValue* message, WebKitScriptMessageReply* reply, const nlohmann::json& id,
               std::string text) {
    const nlohmann::json answer = {{"id", id}, {"ok", false}, {"error", std::move(text)}};
    const std::string dumped = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), dumped.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

bool allowed(AppCore& app, const std::string& key, const std::string& label, const CallOrigin& origin) {
    if (!app.config.permissions) {
        return false;
    }
    std::lock_guard lock(app.permissions_mutex);
    return app.config.permissions->allows(CallSite{key, label, label, origin});
}

}  // namespace

void receive_call(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowState>& window,
                  JSCValue* message, WebKitScriptMessageReply* reply) {
    // The channel script posts [location.href, call]: the calling frame's own
    // address, read in the channel's world where the page cannot reach it.
    if (!jsc_value_is_array(message)) {
        webkit_script_message_reply_return_error_message(reply, "malformed call");
        return;
    }
    const auto href = string_at(message, 0);
    const auto text = string_at(message, 1);
    const auto call = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (!href || !call.is_object() || !call.contains("id") || !call.contains("cmd") ||
        !call["cmd"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "malformed call");
        return;
    }

    auto state = std::make_shared<CallState>();
    state->id = call["id"];
    state->command = call["cmd"].get<std::string>();
    state->window_label = window->label;
    state->origin = is_embedded(*href) ? CallOrigin::embedded_page(*href) : CallOrigin::remote(*href);

    if (!allowed(*app, state->command, state->window_label, state->origin)) {
        reply_now(message, reply, state->id, fmt::format("Command {} not allowed by ACL", state->command));
        return;
    }
    const CommandBody* body = app->commands.find(state->command);
    if (body == nullptr) {
        reply_now(message, reply, state->id, fmt::format("Command {} not found", state->command));
        return;
    }

    if (auto bytes = call.find("bytes"); bytes != call.end() && bytes->is_string()) {
        state->bytes_payload = true;
        gsize size = 0;
        guchar* decoded = g_base64_decode(bytes->get_ref<const std::string&>().c_str(), &size);
        state->bytes.assign(decoded, decoded + size);
        g_free(decoded);
    } else if (auto args = call.find("args"); args != call.end()) {
        state->args = *args;
    }
    state->app = app;
    state->reply = webkit_script_message_reply_ref(reply);
    state->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    app->pool.submit([body = *body, call = Call(std::move(state))] { body(call); });
}

}  // namespace mervak::webview::detail
