// The native end of the command channel: a page call, as the channel script
// posts it, is checked against the permission table, then looked up in the
// command table, then handed to the pool. Refusals are answered here at once.
#include <fmt/format.h>
#include <glib.h>

#include "webview/detail/app_core.h"

namespace mervak::webview::detail {

namespace {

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
    // The channel script posts "<location.href>\n<call>": the calling frame's
    // own address, read in the channel's world where the page cannot reach
    // it. An address never holds a line feed, so the page's call text, which
    // may, cannot move the split.
    if (!jsc_value_is_string(message)) {
        webkit_script_message_reply_return_error_message(reply, "malformed call");
        return;
    }
    gchar* posted = jsc_value_to_string(message);
    const std::string_view whole(posted);
    const auto split = whole.find('\n');
    const std::string href(whole.substr(0, split));
    auto call = split == std::string_view::npos
                    ? nlohmann::json()
                    : nlohmann::json::parse(whole.substr(split + 1), nullptr, false);
    g_free(posted);
    if (!call.is_object() || !call.contains("id") || !call.contains("cmd") || !call["cmd"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "malformed call");
        return;
    }

    auto state = std::make_shared<CallState>();
    state->id = std::move(call["id"]);
    state->command = std::move(call["cmd"].get_ref<std::string&>());
    state->window_label = window->label;
    state->origin = is_embedded(href) ? CallOrigin::embedded_page(href) : CallOrigin::remote(href);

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
        state->args = std::move(*args);
    }
    state->app = app;
    state->reply = webkit_script_message_reply_ref(reply);
    state->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    app->pool.submit([body = *body, call = Call(std::move(state))] { body(call); });
}

}  // namespace mervak::webview::detail
