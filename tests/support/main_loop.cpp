/*
 * Test helpers that run the GLib default main context on the calling thread until a condition
 * holds or a deadline passes. pump_until is the base: wait_for_title polls the web view's title on
 * each iteration. evaluate starts an asynchronous script evaluation whose callback sets a flag
 * that pump_until waits for.
 */
#include "tests/support/main_loop.h"

#include <webkit2/webkit2.h>

namespace mervak::test {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A periodic wake-up so that the deadline is seen even when nothing else
    // happens on the loop.
    const guint tick = g_timeout_add(
        50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // Checked before the first iteration, so a condition already true returns at once without
    // blocking.
    bool ok = done();
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        ok = done();
    }
    g_source_remove(tick);
    return ok;
}

std::string page_title(const webview::Window& window) {
    WebKitWebView* view = window.native_webview();
    const char* title = view == nullptr ? nullptr : webkit_web_view_get_title(view);
    return title == nullptr ? "" : title;
}

std::optional<std::string> wait_for_title(const webview::Window& window, const std::string& prefix,
                                          std::chrono::milliseconds timeout) {
    std::string title;
    const bool seen = pump_until(
        [&] {
            title = page_title(window);
            // Also ends when the web view is gone, so a closed window gives nullopt at once
            // instead of waiting out the timeout.
            return title.rfind(prefix, 0) == 0 || window.native_webview() == nullptr;
        },
        timeout);
    if (!seen || title.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    // For example, the title "done:42" with the prefix "done:" returns "42".
    return title.substr(prefix.size());
}

std::optional<std::string> evaluate(const webview::Window& window, const std::string& script,
                                    std::chrono::milliseconds timeout) {
    struct Outcome {
        bool done = false;
        std::optional<std::string> value;
    };
    // The callback may run after evaluate has returned on timeout; the heap copy of the shared_ptr
    // passed as user data keeps the outcome alive until the callback deletes that copy.
    auto outcome = std::make_shared<Outcome>();
    WebKitWebView* view = window.native_webview();
    if (view == nullptr) {
        return std::nullopt;
    }
    webkit_web_view_evaluate_javascript(
        view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* kept = static_cast<std::shared_ptr<Outcome>*>(data);
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            // A script that threw leaves value null, so the result stays nullopt while done is
            // still set.
            if (value != nullptr) {
                gchar* text = jsc_value_to_string(value);
                (*kept)->value = text;
                g_free(text);
                g_object_unref(value);
            }
            (*kept)->done = true;
            delete kept;
        },
        new std::shared_ptr<Outcome>(outcome));
    if (!pump_until([&] { return outcome->done; }, timeout)) {
        return std::nullopt;
    }
    return outcome->value;
}

}  // namespace mervak::test
