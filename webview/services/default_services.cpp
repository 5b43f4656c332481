// The shell's default services: events, application queries, window and
// web-view queries with the maximise and developer-tools toggles, and path
// functions. Which page may call them is the permission table's business.
#include <filesystem>

#include <gtk/gtk.h>

#include "platform/paths.h"
#include "webview/detail/app_core.h"

namespace mervak::webview::detail {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Answers a call from the main thread with what fn reads from the calling
// window; a window that has gone answers null.
void with_window(const Call& call, std::function<json(WindowState&)> fn) {
    // The lookup is by label on the main thread at run time, since the window may close between
    // the call and this task; the copied call keeps its reply alive until then.
    call.app().run_on_main([call, fn = std::move(fn)] {
        auto window = call.app().window(call.window_label());
        // A window still listed but whose GTK window is null counts as gone, so fn always gets a
        // non-null `window`.
        if (!window || window->state()->window == nullptr) {
            return call.resolve(nullptr);
        }
        call.resolve(fn(*window->state()));
    });
}

// The command body returns at once; the answer comes later from the main thread through
// `with_window`.
void window_query(CommandTable& table, std::string key, std::function<json(WindowState&)> fn) {
    table.add(std::move(key), [fn = std::move(fn)](Call call) { with_window(call, fn); });
}

json size_json(int width, int height) {
    return {{"width", width}, {"height", height}};
}
json position_json(int x, int y) {
    return {{"x", x}, {"y", y}};
}

// The GdkWindow is null until the window is realised, which reads as not being in the state.
bool has_state(WindowState& s, GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(s.window));
    return gdk != nullptr && (gdk_window_get_state(gdk) & flag) != 0;
}

Service event_service() {
    Service s{"event", {}, {}, {}, {}};
    s.commands.add("listen", [](Call call) {
        ArgReader args(call);
        auto event = args.text("event");
        auto handler = args.u64("handler");
        // An argument that is missing or of the wrong type refuses the call before any state
        // changes.
        if (!args.ok()) {
            return call.refuse(args.error());
        }
        auto window = call.app().window(call.window_label());
        if (window) {
            auto& state = *window->state();
            std::lock_guard lock(state.mutex);
            // `page_listeners` is shared across threads, so it is only touched under the window's
            // mutex.
            state.page_listeners.push_back({*event, *handler, origin_of(call.origin().url)});
        }
        call.resolve(*handler);
    });
    // Removes every entry with this event and handler id, whatever its origin; a pair that matches
    // nothing still answers null. The id arrives as "eventId", not "handler" as in listen.
    s.commands.add("unlisten", [](Call call) {
        ArgReader args(call);
        auto event = args.text("event");
        auto id = args.u64("eventId");
        if (!args.ok()) {
            return call.refuse(args.error());
        }
        if (auto window = call.app().window(call.window_label())) {
            auto& state = *window->state();
            std::lock_guard lock(state.mutex);
            std::erase_if(state.page_listeners,
                          [&](const PageListener& l) { return l.event == *event && l.handler == *id; });
        }
        call.resolve(nullptr);
    });
    // The payload can be any JSON value and is passed on unchanged.
    s.commands.add("emit", [](Call call) {
        ArgReader args(call);
        auto event = args.text("event");
        auto payload = args.value("payload");
        if (!args.ok()) {
            return call.refuse(args.error());
        }
        call.app().emit(*event, *payload);
        call.resolve(nullptr);
    });
    s.commands.add("emit_to", [](Call call) {
        ArgReader args(call);
        auto target = args.text("target");
        auto event = args.text("event");
        auto payload = args.value("payload");
        if (!args.ok()) {
            return call.refuse(args.error());
        }
        call.app().emit_to(*target, *event, *payload);
        call.resolve(nullptr);
    });
    return s;
}

Service app_service() {
    Service s{"app", {}, {}, {}, {}};
    // These read only the app's config, so they answer on the worker thread without going through
    // the main loop.
    s.commands.add("name", [](Call call) { call.resolve(call.app().config().product_name); });
    s.commands.add("version", [](Call call) { call.resolve(call.app().config().version); });
    s.commands.add("identifier", [](Call call) { call.resolve(call.app().config().identifier); });
    return s;
}

Service window_service() {
    Service s{"window", {}, {}, {}, {}};
    auto& t = s.commands;
    window_query(t, "title", [](WindowState& w) {
        // GTK returns null for a window with no title; that is answered as "".
        const char* title = gtk_window_get_title(w.window);
        return json(title == nullptr ? "" : title);
    });
    window_query(t, "is_maximized",
                 [](WindowState& w) { return json(gtk_window_is_maximized(w.window) != 0); });
    window_query(t, "is_minimized",
                 [](WindowState& w) { return json(has_state(w, GDK_WINDOW_STATE_ICONIFIED)); });
    window_query(t, "is_focused", [](WindowState& w) { return json(gtk_window_is_active(w.window) != 0); });
    window_query(t, "is_visible",
                 [](WindowState& w) { return json(gtk_widget_is_visible(GTK_WIDGET(w.window)) != 0); });
    window_query(t, "is_decorated",
                 [](WindowState& w) { return json(gtk_window_get_decorated(w.window) != 0); });
    window_query(t, "is_resizable",
                 [](WindowState& w) { return json(gtk_window_get_resizable(w.window) != 0); });
    // The web view's allocated size, the same figures as webview.size.
    window_query(t, "inner_size", [](WindowState& w) {
        return size_json(gtk_widget_get_allocated_width(GTK_WIDGET(w.webview)),
                         gtk_widget_get_allocated_height(GTK_WIDGET(w.webview)));
    });
    window_query(t, "outer_size", [](WindowState& w) {
        // The frame extents include decorations; an unrealised window leaves the rectangle at 0×0.
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
        GdkRectangle frame{};
        if (gdk != nullptr) {
            gdk_window_get_frame_extents(gdk, &frame);
        }
        return size_json(frame.width, frame.height);
    });
    window_query(t, "inner_position", [](WindowState& w) {
        int x = 0;
        int y = 0;
        // Screen coordinates of the web view's GdkWindow; 0,0 while it is unrealised.
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.webview))) {
            gdk_window_get_origin(gdk, &x, &y);
        }
        return position_json(x, y);
    });
    window_query(t, "outer_position", [](WindowState& w) {
        int x = 0;
        int y = 0;
        gtk_window_get_position(w.window, &x, &y);
        return position_json(x, y);
    });
    window_query(t, "scale_factor",
                 [](WindowState& w) { return json(gtk_widget_get_scale_factor(GTK_WIDGET(w.window))); });
    window_query(t, "toggle_maximize", [](WindowState& w) {
        if (gtk_window_is_maximized(w.window) != 0) {
            gtk_window_unmaximize(w.window);
        } else {
            gtk_window_maximize(w.window);
        }
        return json(nullptr);
    });
    return s;
}

Service webview_service() {
    Service s{"webview", {}, {}, {}, {}};
    auto& t = s.commands;
    // The allocation is in the parent's coordinates, not screen coordinates as in
    // window.inner_position.
    window_query(t, "position", [](WindowState& w) {
        GtkAllocation a{};
        gtk_widget_get_allocation(GTK_WIDGET(w.webview), &a);
        return position_json(a.x, a.y);
    });
    window_query(t, "size", [](WindowState& w) {
        return size_json(gtk_widget_get_allocated_width(GTK_WIDGET(w.webview)),
                         gtk_widget_get_allocated_height(GTK_WIDGET(w.webview)));
    });
    // Only a window made with developer tools has an inspector to show.
    window_query(t, "toggle_devtools", [](WindowState& w) {
        if (w.devtools) {
            WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.webview);
            // A non-null inspector web view means the inspector is showing, so the toggle closes
            // it; otherwise it is opened.
            if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
                webkit_web_inspector_close(inspector);
            } else {
                webkit_web_inspector_show(inspector);
            }
        }
        return json(nullptr);
    });
    return s;
}

// `text_command` reads the single text argument "path" and hands it to fn as a path.
void path_command(CommandTable& table, std::string key, std::function<json(const fs::path&)> fn) {
    table.add(std::move(key),
              text_command("path", [fn = std::move(fn)](const Call& call, const std::string& path) {
                  call.resolve(fn(fs::path(path)));
              }));
}

// Parts are joined with `/=`, so an absolute part replaces what came before: ["a", "/b", "c"]
// gives "/b/c"; an empty list gives "".
void paths_command(CommandTable& table, std::string key, std::function<json(const fs::path&)> fn) {
    table.add(std::move(key), [fn = std::move(fn)](Call call) {
        ArgReader args(call);
        auto parts = args.text_list("paths");
        if (!args.ok()) {
            return call.refuse(args.error());
        }
        fs::path joined;
        for (const auto& part : *parts) {
            joined /= part;
        }
        call.resolve(fn(joined));
    });
}

// The app_ names append the configured identifier to the user folder; an unknown name gives
// nullopt, which the caller rejects.
std::optional<fs::path> base_directory(std::string_view name, const std::string& identifier) {
    if (name == "config") return platform::user_config_dir();
    if (name == "data") return platform::user_data_dir();
    if (name == "cache") return platform::user_cache_dir();
    if (name == "download") return platform::user_downloads_dir();
    if (name == "home") return platform::home_dir();
    if (name == "app_config") return platform::user_config_dir() / identifier;
    if (name == "app_data") return platform::user_data_dir() / identifier;
    if (name == "app_cache") return platform::user_cache_dir() / identifier;
    return std::nullopt;
}

Service path_service() {
    Service s{"path", {}, {}, {}, {}};
    auto& t = s.commands;
    t.add("basename", [](Call call) {
        ArgReader args(call);
        auto path = args.text("path");
        auto ext = args.optional_text("ext");
        if (!args.ok()) {
            return call.refuse(args.error());
        }
        std::string name = fs::path(*path).filename().string();
        // The suffix is cut only when the name is longer than it: "a.txt" with ".txt" gives "a",
        // while ".txt" with ".txt" stays ".txt". A path ending in a separator has an empty
        // filename.
        if (ext && name.size() > ext->size() && name.ends_with(*ext)) {
            name.resize(name.size() - ext->size());
        }
        call.resolve(name);
    });
    path_command(t, "dirname", [](const fs::path& p) { return json(p.parent_path().string()); });
    path_command(t, "extname", [](const fs::path& p) {
        // `extension()` includes the dot, which is stripped: "a.tar.gz" gives "gz". A name like
        // ".bashrc" has no extension and gives "".
        const std::string ext = p.extension().string();
        return json(ext.empty() ? ext : ext.substr(1));
    });
    path_command(t, "is_absolute", [](const fs::path& p) { return json(p.is_absolute()); });
    // Purely lexical, with no filesystem access: "a/./b/../c" gives "a/c".
    path_command(t, "normalize", [](const fs::path& p) { return json(p.lexically_normal().string()); });
    paths_command(t, "join", [](const fs::path& p) { return json(p.string()); });
    paths_command(t, "resolve", [](const fs::path& p) {
        // A relative path is made absolute against the current working directory; if that fails,
        // the error code is set, the path comes back empty and "" is answered.
        std::error_code ec;
        return json(fs::absolute(p, ec).lexically_normal().string());
    });
    t.add("resolve_directory", text_command("directory", [](const Call& call, const std::string& name) {
              auto dir = base_directory(name, call.app().config().identifier);
              if (!dir) {
                  // An unknown name is a reject with a message, unlike a malformed argument, which
                  // `text_command` handles before this body runs.
                  return call.reject("unknown directory: " + name);
              }
              call.resolve(dir->string());
          }));
    return s;
}

}  // namespace

// Each call builds fresh services in this order: event, app, window, webview, path.
std::vector<Service> default_services() {
    std::vector<Service> out;
    out.push_back(event_service());
    out.push_back(app_service());
    out.push_back(window_service());
    out.push_back(webview_service());
    out.push_back(path_service());
    return out;
}

}  // namespace mervak::webview::detail
