// A window of the shell: one GTK window holding one web view. The web view
// carries the window's label.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webview/webview_error.h"

// Native types for the shell's own services (main thread only); declared
// here so that callers need no GTK header.
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace mervak::webview {

namespace detail {
struct WindowState;
}

// Where a window opens: a remote address, or a page of the embedded assets
// named by its path relative to the asset root ("index.html").
struct WindowUrl {
    enum class Kind { Remote, Embedded };
    Kind kind = Kind::Remote;
    std::string value;

    static WindowUrl remote(std::string url) { return {Kind::Remote, std::move(url)}; }
    static WindowUrl embedded(std::string path) { return {Kind::Embedded, std::move(path)}; }
};

struct Size {
    int width = 0;
    int height = 0;
};

struct WindowOptions {
    std::string label;
    std::string title;
    Size inner_size{800, 600};
    std::optional<Size> min_inner_size;
    WindowUrl url;
    // Injected into the top frame at document start on every page load, after
    // the shell's own scripts and the page-API scripts, before the page's own.
    std::vector<std::string> initialisation_scripts;
    // The web view's data folder. Unset: the application identifier under the
    // XDG data home (cache: the same under the XDG cache home).
    std::optional<std::filesystem::path> data_directory;
    bool visible = true;
    bool focused = true;
    bool resizable = true;
    bool decorated = true;
    // Whether the web inspector can be opened (by the webview service's
    // developer-tools toggle).
    bool devtools = false;
};

// A handle on a window. Every method may be called from any thread: work
// that touches GTK is posted to the main loop, in call order. Once the
// window is closed the handle stays valid and its methods do nothing.
class Window {
public:
    explicit Window(std::shared_ptr<detail::WindowState> state);

    const std::string& label() const;
    bool is_open() const;
    // The top frame's current address ("" before the first load).
    std::string url() const;

    void navigate(const WindowUrl& url);
    // Evaluates a script in the top frame's page world; the result is dropped.
    void eval(std::string script);
    void show();
    void unminimise();
    void focus();
    void close();

    // Main thread only; nullptr once closed.
    GtkWindow* native_window() const;
    WebKitWebView* native_webview() const;

    const std::shared_ptr<detail::WindowState>& state() const { return state_; }

private:
    std::shared_ptr<detail::WindowState> state_;
};

}  // namespace mervak::webview
