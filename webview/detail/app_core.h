// Inside the shell: the state behind App, Window and Call handles. GTK and
// WebKit members are touched on the main thread only.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <webkit2/webkit2.h>

#include "webview/app.h"
#include "webview/detail/main_queue.h"
#include "webview/detail/worker_pool.h"

namespace mervak::webview::detail {

struct AppCore;

// A page-side listener that a granted event:listen registered: delivered
// only while the window's page has the origin that registered it.
struct PageListener {
    std::string event;
    std::uint64_t handler = 0;
    std::string origin;
};

struct WindowState {
    std::weak_ptr<AppCore> app;
    std::string label;
    bool devtools = false;

    // Main thread only.
    GtkWindow* window = nullptr;
    WebKitWebView* webview = nullptr;

    mutable std::mutex mutex;
    bool open = true;
    std::string url;
    std::vector<PageListener> page_listeners;
};

struct CallState {
    ~CallState();

    std::string command;
    nlohmann::json args;
    bool bytes_payload = false;
    std::vector<std::uint8_t> bytes;
    std::string window_label;
    CallOrigin origin;
    nlohmann::json id;  // the page's own number for the call, echoed back
    std::shared_ptr<AppCore> app;
    std::atomic<bool> answered{false};

    // Main thread only: the pending reply and the context its value is made in.
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;
    // Instead of a reply: the answer of a call no page made.
    std::function<void(bool ok, const std::string& answer)> local_answer;

    void answer(bool ok, const nlohmann::json& value);
    // `value_text` is the answer's JSON text.
    void answer_text(bool ok, const std::string& value_text);
};

struct NativeListener {
    App::ListenerId id = 0;
    std::string event;
    std::shared_ptr<std::function<void(const nlohmann::json&)>> handler;
};

// Where a web view keeps its cookies, storage and cache.
struct DataFolders {
    std::filesystem::path data;
    std::filesystem::path cache;
};

struct AppCore : std::enable_shared_from_this<AppCore> {
    ~AppCore();

    AppConfig config;
    CommandTable commands;  // the application's and the services' (prefixed)
    std::vector<Service> services;
    std::optional<int> ended;  // a service ended the start while building
    std::thread::id main_thread;
    MainQueue main_queue;
    WorkerPool pool;

    mutable std::mutex windows_mutex;
    std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows;

    // Web contexts by data folder; main thread only.
    std::map<std::filesystem::path, WebKitWebContext*> contexts;

    mutable std::mutex listeners_mutex;
    std::vector<NativeListener> listeners;
    App::ListenerId next_listener = 1;

    std::mutex permissions_mutex;

    GMainLoop* loop = nullptr;
    int exit_code = 0;
    bool ready_hooks_ran = false;

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
    void post(std::function<void()> task);

    Result<std::shared_ptr<Window>, WebviewError> create_window(WindowOptions options);
    WebKitWebContext* context_for(const std::filesystem::path& data_dir,
                                  const std::filesystem::path& cache_dir);
    // The data and cache folders of a window's web view.
    Result<DataFolders, WebviewError> data_folders(const WindowOptions& options) const;
    void prepare_web_context();
    void window_closed(const std::string& label);

    // Every page of every window, or of the target's only.
    void emit(std::optional<std::string_view> target, std::span<const Event> events);
};

// The page call arriving from a window's channel (main thread).
void receive_call(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowState>& window,
                  JSCValue* message, WebKitScriptMessageReply* reply);

// The embedded-asset protocol on one web context.
void register_asset_protocol(WebKitWebContext* context, const std::shared_ptr<AppCore>& app);

// How the shell reads an address that the browser engine gives it: a "%"
// that starts no escape is left standing there (in a path, query or
// fragment), so strict parsing would reject a page's own address.
inline constexpr GUriFlags kBrowserAddress =
    static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED);

// "scheme://host[:port]" of an address, "" when it has none.
std::string origin_of(std::string_view url);

// Any thread: runs fn on the main thread with the window's live state, or
// not at all once the window is closed or the shell is gone.
void on_main(const std::shared_ptr<WindowState>& state, std::function<void(WindowState&)> fn);
// Main thread: evaluates a script in the top frame's page world; the result
// is dropped.
void evaluate_script(WindowState& state, const std::string& script);

// The shell's default services (event, app, window, webview, path).
std::vector<Service> default_services();

}  // namespace mervak::webview::detail
