// The web-view shell: one GTK main loop on the main thread, windows that
// each hold one WebKitGTK web view, a page-to-native command channel checked
// against the application's permission table, named events to pages and to
// native listeners, page scripts, and the embedded-asset protocol.
//
// Threads. GTK and WebKit are touched on the main thread only. Page calls
// arrive there, pass the permission check and the command lookup, and go to
// a worker pool at once; bodies answer from any thread and the answer is
// posted back to the main loop. The main loop never waits for a command.
//
// Command keys. An application command is keyed by its plain name
// ("start_download"); a command of a service by "<service>:<command>"
// ("dialog:open"). Keys registered by the shell and its services:
//   event:listen  event:unlisten  event:emit  event:emit_to
//   app:name  app:version  app:identifier
//   window:title  window:is_maximized  window:is_minimized  window:is_focused
//   window:is_visible  window:is_decorated  window:is_resizable
//   window:inner_size  window:outer_size  window:inner_position
//   window:outer_position  window:scale_factor  window:toggle_maximize
//   webview:position  webview:size  webview:toggle_devtools
//   path:basename  path:dirname  path:extname  path:is_absolute  path:join
//   path:normalize  path:resolve  path:resolve_directory
//   link:get_current  link:register  link:unregister  link:is_registered
//   dialog:open  dialog:save  dialog:message
//   opener:open_url  opener:open_path  opener:reveal_item
//
// Page-side names (page world, top frame of every page of every window):
//   window.__MERVAK_INTERNALS__   the shell's internal interface, always there:
//     .invoke(command, args)      -> Promise; args a plain object (JSON) or an
//                                    ArrayBuffer / typed array (a bytes payload).
//                                    Resolves with the result; rejects with the
//                                    error object or the shell's plain text.
//   window.__MERVAK__             the global page API (the page-API scripts):
//     .core.invoke(command, args) the same call
//     .event.listen(event, handler)   -> Promise<unlisten function>; handler({event, id, payload})
//     .event.unlisten(event, id)      -> Promise
//     .event.emit(event, payload)     -> Promise (every page and native listeners)
//     .event.emitTo(label, event, payload) -> Promise (pages of one window)
//     .app.getName() .getVersion() .getIdentifier()
//     .window.title() .isMaximized() .isMinimized() .isFocused() .isVisible()
//       .isDecorated() .isResizable() .innerSize() .outerSize() .innerPosition()
//       .outerPosition() .scaleFactor() .toggleMaximize()
//     .webview.position() .size() .toggleDevtools()
//     .path.basename(p, ext?) .dirname(p) .extname(p) .isAbsolute(p) .join(...parts)
//       .normalize(p) .resolve(...parts) .resolveDirectory(name)
//     .link, .dialog, .opener     read-only members added by the services'
//                                 page-API scripts (nothing when __MERVAK__ is missing):
//     .link.getCurrent()              -> Promise<string[] | null>   (link:get_current)
//     .link.isRegistered(scheme)      -> Promise<boolean>           (link:is_registered)
//     .link.register(scheme) .unregister(scheme) -> Promise        (link:register / link:unregister)
//     .link.onOpenUrl(handler)        -> Promise<unlisten>; handler(urls: string[])
//                                        (event "link://opened")
//     .dialog.open({title?, directory?, multiple?, defaultPath?})
//                                     -> Promise<string | string[] | null>  (dialog:open)
//     .dialog.save({title?, defaultPath?})   -> Promise<string | null>    (dialog:save)
//     .dialog.message(text, {title?, kind?}) -> Promise                   (dialog:message)
//     .dialog.ask(text, {title?, kind?})     -> Promise<boolean>  (dialog:message, yes/no)
//     .dialog.confirm(text, {title?, kind?}) -> Promise<boolean>  (dialog:message, ok/cancel)
//     .opener.openUrl(url)            -> Promise (opener:open_url {url})
//     .opener.openPath(path)          -> Promise (opener:open_path {path})
//     .opener.revealItemInDir(path)   -> Promise (opener:reveal_item {path})
//   Services' own page scripts (Service::page_scripts), there with or
//   without the global page API: the opener's click listener.
//   window.alert and window.confirm stay the web view's own dialogs.
// See page_api.h for the channel underneath.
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

#include "webview/assets.h"
#include "webview/call.h"
#include "webview/permissions.h"
#include "webview/webview_error.h"
#include "webview/window.h"

namespace mervak::webview {

namespace detail {
struct AppCore;
}

// An RGBA picture, rows from the top, 4 bytes a pixel.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// What the shell is started with; the application manifest fills it.
struct AppConfig {
    std::string product_name;
    std::string version;
    // Names the web views' data and cache folders, and the windows' class
    // (X11) and app id (Wayland): the id of the application's desktop entry.
    std::string identifier;
    EmbeddedAssetTable assets;
    // Consulted for every page call; without one every call is refused.
    std::shared_ptr<const PermissionAuthority> permissions;
    // Injected in this order into the top frame of every page, after the
    // shell's internal interface and before each window's own scripts.
    std::vector<std::string> page_api_scripts;
    // For every window that sets no icon of its own.
    std::optional<WindowIcon> default_window_icon;
    // Per-service configuration, by service name.
    std::map<std::string, nlohmann::json, std::less<>> service_config;
};

class App;

// An event to send: its name and its payload.
struct Event {
    std::string name;
    nlohmann::json payload;
};

// A service of the shell: commands under "<name>:", and hooks.
struct Service {
    std::string name;
    // Keys without the "<name>:" prefix.
    CommandTable commands;
    // Runs on the main thread while the shell is built, in registration
    // order. A value ends the start with that exit code (run() returns it at
    // once, without starting the loop).
    std::function<std::optional<int>(App&)> on_build;
    // Runs on the main loop once it is ready, before the setup hook.
    std::function<void(App&)> on_ready;
    // The service's own page scripts (the opener's click listener). Injected
    // into the top frame of every page of every window at document start,
    // after the shell's internal interface and the page-API scripts and
    // before the window's own scripts; services in registration order. They
    // work whether or not the global page API is there.
    std::vector<std::string> page_scripts;
};

// A copyable handle on the running shell; every copy is the same shell.
class App {
public:
    explicit App(std::shared_ptr<detail::AppCore> core);

    const AppConfig& config() const;

    // Main thread only. Fails for a label already in use or a data folder
    // that cannot be created.
    Result<std::shared_ptr<Window>, WebviewError> create_window(WindowOptions options) const;
    // Any thread. nullptr when no open window has the label.
    std::shared_ptr<Window> window(std::string_view label) const;
    // Main thread only. Makes the web context of the default data folder (and
    // the folder) now, which starts the web engine; a window on that folder
    // uses it later. Lets a caller overlap that start with work of its own
    // on other threads.
    void prepare_web_context() const;
    std::vector<std::shared_ptr<Window>> windows() const;

    // Any thread. The dispatch into every page (every page of one window for
    // emit_to) is posted to the main loop in call order, and which of the
    // page's listeners it reaches is decided there, for the page shown then;
    // then the native listeners of the name run at once on the calling
    // thread. Nothing is queued for pages that are not loaded yet.
    void emit(std::string_view event, const nlohmann::json& payload) const;
    void emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) const;
    // Any thread. Events that belong together, as one emit: one dispatch
    // into every page delivers them in their order, so that they all reach
    // the listeners of the same page, and a page that the first one sends
    // elsewhere has received the others before it leaves. Posted separately,
    // a later one could find the next page there, not yet listening. Native
    // listeners then run as emit's do, event by event.
    void emit_together(const std::vector<Event>& events) const;
    using ListenerId = std::uint64_t;
    ListenerId listen(std::string event, std::function<void(const nlohmann::json&)> handler) const;
    void unlisten(ListenerId id) const;

    // Any thread: a task on the main loop (in posting order), or on the pool.
    void run_on_main(std::function<void()> task) const;
    void spawn(std::function<void()> task) const;
    static bool on_main_thread();

    // Runs the services' ready hooks, then setup, inside the main loop, and
    // returns the exit code when the loop ends: when exit() is called or the
    // last window closes (0). A setup that fails calls exit() with non-zero.
    int run(std::function<void(App&)> setup) const;
    void exit(int code) const;

    const std::shared_ptr<detail::AppCore>& core() const { return core_; }

private:
    std::shared_ptr<detail::AppCore> core_;
};

class AppBuilder {
public:
    AppBuilder& service(Service service);
    // The application's own commands, keyed by plain names.
    AppBuilder& commands(CommandTable table);
    // Initialises GTK (on the calling thread, which becomes the main thread)
    // with the process's program name and class set to the identifier, the
    // web context with the asset protocol, and runs the services' build
    // hooks.
    Result<App, WebviewError> build(AppConfig config);

private:
    std::vector<Service> services_;
    CommandTable commands_;
};

}  // namespace mervak::webview
