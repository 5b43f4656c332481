/*
 * Builds each shell window, a GTK toplevel holding one WebKit web view, and carries out the Window
 * handle's methods on it. AppCore::create_window checks the label, resolves and creates the data
 * folders, and builds a content manager with the injected scripts and the reply channel. It reuses
 * one web context per data folder, wires signals to a shared WindowState through weak references,
 * and registers that state under its label. The signal handlers keep the state's address, open
 * flag and page listeners current under its mutex. Window methods go through on_main, which drops
 * queued work once the app or the native window is gone.
 */
#include "webview/window.h"

#include <system_error>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "platform/paths.h"
#include "webview/detail/app_core.h"
#include "webview/page_api.h"

namespace mervak::webview {

namespace detail {

namespace {

// The same name registers the handler and forms the signal detail
// "script-message-with-reply-received::mervak" below, so the two must stay equal.
constexpr const char* kChannelHandler = "mervak";
// The handler is registered for this named script world only, and the channel script is injected
// into that world rather than the page's default one.
constexpr const char* kChannelWorld = "mervak-channel";

using WeakWindow = std::weak_ptr<WindowState>;

// Connects a signal whose handler reaches the window through a weak
// reference that lives as long as the connection.
template <typename Handler>
void connect(gpointer instance, const char* signal, Handler handler,
             const std::shared_ptr<WindowState>& state) {
    // Each connection owns a heap WeakWindow that its destroy-notify deletes, so a handler never
    // keeps the WindowState alive and sees an expired reference once the state is freed.
    g_signal_connect_data(
        instance, signal, G_CALLBACK(handler), new WeakWindow(state),
        [](gpointer data, GClosure*) { delete static_cast<WeakWindow*>(data); }, GConnectFlags{});
}

// Yields null once the WindowState is gone, so every handler checks the result before use.
std::shared_ptr<WindowState> lock_window(gpointer data) {
    return static_cast<WeakWindow*>(data)->lock();
}

// The view is copied into a std::string because the WebKit call needs a NUL-terminated text; a
// null world means the page's default world.
void add_script(WebKitUserContentManager* manager, std::string_view source, const char* world) {
    const std::string text(source);
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                               nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// Scripts run at document start in the order they are added: channel, internals, page-API scripts,
// each service's scripts, then the window's own initialisation scripts.
WebKitUserContentManager* content_manager(const AppConfig& config, const std::vector<Service>& services,
                                          const WindowOptions& options) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannelHandler,
                                                                           kChannelWorld);
    add_script(manager, channel_script(), kChannelWorld);
    add_script(manager, internals_script(), nullptr);
    for (const auto& script : config.page_api_scripts) {
        add_script(manager, script, nullptr);
    }
    for (const auto& service : services) {
        for (const auto& script : service.page_scripts) {
            add_script(manager, script, nullptr);
        }
    }
    for (const auto& script : options.initialisation_scripts) {
        add_script(manager, script, nullptr);
    }
    return manager;
}

// The pixels must be tightly packed RGBA, exactly width*height*4 bytes, so a 32x32 icon needs 4096
// bytes; any other size leaves the window without an icon. The product is taken in size_t so large
// sizes do not overflow int.
void apply_icon(GtkWindow* window, const WindowIcon& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() !=
            static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
        return;
    }
    // The row stride is width*4 because rows carry no padding; the window keeps its own reference
    // to the icon, so the local pixbuf and bytes are released.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                  icon.width * 4);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
}

// Embedded paths are turned into the asset protocol's address; remote addresses pass unchanged.
std::string target_url(const WindowUrl& url) {
    return url.kind == WindowUrl::Kind::Embedded ? asset_url(url.value) : url.value;
}

// Clears the open flag and listeners under the mutex so other threads see the close, then nulls
// the native pointers so work still queued by on_main skips this window; the app is told last,
// outside the lock.
void on_destroy(GtkWidget*, gpointer data) {
    auto state = lock_window(data);
    if (!state) {
        return;
    }
    {
        std::lock_guard lock(state->mutex);
        state->open = false;
        state->page_listeners.clear();
    }
    state->window = nullptr;
    state->webview = nullptr;
    if (auto app = state->app.lock()) {
        app->window_closed(state->label);
    }
}

// A null address from WebKit is stored as the empty string.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    if (auto state = lock_window(data)) {
        const char* uri = webkit_web_view_get_uri(view);
        std::lock_guard lock(state->mutex);
        state->url = uri == nullptr ? "" : uri;
    }
}

// Only the committed event marks a new document; started, redirected and finished loads are
// ignored.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    // A new document: the listeners of the old one are gone with it.
    if (auto state = lock_window(data)) {
        std::lock_guard lock(state->mutex);
        state->page_listeners.clear();
    }
}

// Returns FALSE when the window or app is already gone; TRUE hands the reply to receive_call.
gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer data) {
    auto state = lock_window(data);
    auto app = state ? state->app.lock() : nullptr;
    if (!app) {
        return FALSE;
    }
    receive_call(app, state, message, reply);
    return TRUE;
}

}  // namespace

// Contexts are cached by data folder alone, so a later call with the same data folder but another
// cache folder gets the first context. Each new context registers the asset protocol once, holding
// a shared pointer to this AppCore.
WebKitWebContext* AppCore::context_for(const std::filesystem::path& data_dir,
                                       const std::filesystem::path& cache_dir) {
    if (auto it = contexts.find(data_dir); it != contexts.end()) {
        return it->second;
    }
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    register_asset_protocol(context, shared_from_this());
    contexts.emplace(data_dir, context);
    return context;
}

// With no explicit folder and an empty identifier there is nothing to name the folder after, so
// this fails.
Result<DataFolders, WebviewError> AppCore::data_folders(const WindowOptions& options) const {
    if (!options.data_directory && config.identifier.empty()) {
        return WebviewError{"the web view's data folder needs the application identifier"};
    }
    // An explicit data folder /x gets cache /x/cache; otherwise both use the identifier under the
    // user data and cache homes.
    DataFolders folders{options.data_directory.value_or(platform::user_data_dir() / config.identifier),
                        options.data_directory ? *options.data_directory / "cache"
                                               : platform::user_cache_dir() / config.identifier};
    // Both folders are created; the first that fails ends the call with its error.
    for (const auto& dir : {folders.data, folders.cache}) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            return WebviewError{fmt::format("the web view's data folder {} cannot be created: {}",
                                            dir.string(), ec.message())};
        }
    }
    return folders;
}

// Builds the default context ahead of time so the first window without its own data folder reuses
// it.
void AppCore::prepare_web_context() {
    // A folder that cannot be made is reported by the window that needs it.
    if (auto folders = data_folders(WindowOptions{})) {
        context_for(folders->data, folders->cache);
    }
}

Result<std::shared_ptr<Window>, WebviewError> AppCore::create_window(WindowOptions options) {
    if (options.label.empty()) {
        return WebviewError{"a window needs a label"};
    }
    {
        std::lock_guard lock(windows_mutex);
        if (windows.count(options.label) != 0) {
            return WebviewError{fmt::format("a window labelled \"{}\" already exists", options.label)};
        }
    }
    auto folders = data_folders(options);
    if (!folders) {
        return std::move(folders).error();
    }
    const auto& [data_dir, cache_dir] = *folders;

    auto state = std::make_shared<WindowState>();
    state->app = weak_from_this();
    state->label = options.label;
    state->devtools = options.devtools;

    // Every window gets its own content manager, so initialisation scripts differ per window even
    // when the web context is shared.
    WebKitUserContentManager* manager = content_manager(config, services, options);
    connect(manager, "script-message-with-reply-received::mervak", on_call, state);
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_for(data_dir, cache_dir),
                                     "user-content-manager", manager, nullptr));
    // The view holds the manager now, so the local reference is dropped.
    g_object_unref(manager);
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), options.devtools);
    connect(view, "notify::uri", on_uri_changed, state);
    connect(view, "load-changed", on_load_changed, state);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), options.inner_size.width, options.inner_size.height);
    // The minimum size is requested on the view, so the window cannot shrink below it plus its
    // decorations.
    if (options.min_inner_size) {
        gtk_widget_set_size_request(GTK_WIDGET(view), options.min_inner_size->width,
                                    options.min_inner_size->height);
    }
    gtk_window_set_resizable(GTK_WINDOW(window), options.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), options.decorated);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), options.focused);
    if (config.default_window_icon) {
        apply_icon(GTK_WINDOW(window), *config.default_window_icon);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    connect(window, "destroy", on_destroy, state);
    state->window = GTK_WINDOW(window);
    state->webview = view;

    {
        std::lock_guard lock(windows_mutex);
        // The state is registered before the first load so calls arriving from the page can find
        // the window by label.
        windows.emplace(state->label, state);
    }
    auto handle = std::make_shared<Window>(state);
    // The load starts before the window is shown; Window::navigate uses the same address
    // conversion.
    webkit_web_view_load_uri(view, target_url(options.url).c_str());
    if (options.visible) {
        gtk_widget_show_all(window);
        if (options.focused) {
            gtk_window_present(GTK_WINDOW(window));
        }
    } else {
        // A hidden window still marks its view visible so that showing the window later displays
        // the page.
        gtk_widget_show(GTK_WIDGET(view));
    }
    return handle;
}

std::string origin_of(std::string_view url) {
    GUri* uri = g_uri_parse(std::string(url).c_str(),
                            static_cast<GUriFlags>(kBrowserAddress | G_URI_FLAGS_SCHEME_NORMALIZE), nullptr);
    if (uri == nullptr) {
        return "";
    }
    std::string out;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    if (scheme != nullptr && host != nullptr && *host != '\0') {
        gchar* lower = g_ascii_strdown(host, -1);
        const bool v6 = std::string_view(lower).find(':') != std::string_view::npos;
        out = fmt::format("{}://{}{}{}", scheme, v6 ? "[" : "", lower, v6 ? "]" : "");
        g_free(lower);
        // A negative port means the address carries none, so none is appended.
        if (g_uri_get_port(uri) >= 0) {
            out += fmt::format(":{}", g_uri_get_port(uri));
        }
    }
    g_uri_unref(uri);
    return out;
}

// With the app gone the work is dropped at once; otherwise it captures only a weak reference and
// runs on the main loop only if the window is still open.
void on_main(const std::shared_ptr<WindowState>& state, std::function<void(WindowState&)> fn) {
    auto app = state->app.lock();
    if (!app) {
        return;
    }
    app->post([weak = std::weak_ptr<WindowState>(state), fn = std::move(fn)] {
        if (auto s = weak.lock(); s && s->window != nullptr) {
            fn(*s);
        }
    });
}

// The script runs with no callback, so its result and any error are discarded.
void evaluate_script(WindowState& state, const std::string& script) {
    webkit_web_view_evaluate_javascript(state.webview, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace detail

// ---------------------------------------------------------------------------

Window::Window(std::shared_ptr<detail::WindowState> state) : state_(std::move(state)) {}

// The label never changes after creation, so it is read without the mutex.
const std::string& Window::label() const {
    return state_->label;
}

// The mutex pairs with on_destroy, which clears the flag on the main thread.
bool Window::is_open() const {
    std::lock_guard lock(state_->mutex);
    return state_->open;
}

std::string Window::url() const {
    std::lock_guard lock(state_->mutex);
    return state_->url;
}

// The address is converted on the calling thread; only the load runs on the main loop.
void Window::navigate(const WindowUrl& url) {
    detail::on_main(state_, [target = detail::target_url(url)](detail::WindowState& s) {
        webkit_web_view_load_uri(s.webview, target.c_str());
    });
}

void Window::eval(std::string script) {
    detail::on_main(
        state_, [script = std::move(script)](detail::WindowState& s) { detail::evaluate_script(s, script); });
}

void Window::show() {
    detail::on_main(state_, [](detail::WindowState& s) { gtk_widget_show_all(GTK_WIDGET(s.window)); });
}

void Window::unminimise() {
    detail::on_main(state_, [](detail::WindowState& s) { gtk_window_deiconify(s.window); });
}

void Window::focus() {
    detail::on_main(state_, [](detail::WindowState& s) { gtk_window_present(s.window); });
}

// Destroying the widget fires on_destroy, which clears the state and notifies the app.
void Window::close() {
    detail::on_main(state_, [](detail::WindowState& s) { gtk_widget_destroy(GTK_WIDGET(s.window)); });
}

// Read without the mutex; these pointers change only on the main thread, which is the only thread
// allowed to call this.
GtkWindow* Window::native_window() const {
    return state_->window;
}

WebKitWebView* Window::native_webview() const {
    return state_->webview;
}

}  // namespace mervak::webview
