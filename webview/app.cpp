#include "webview/app.h"

#include <algorithm>
#include <span>
#include <utility>

#include <gtk/gtk.h>

#include "webview/detail/app_core.h"

namespace mervak::webview {

namespace {
// The thread that built the shell; GTK is used from it alone.
std::atomic<std::thread::id> g_main_thread;

// The desktop ties a window to its desktop entry by the window's class
// (X11 WM_CLASS) or app id (Wayland): both are the application identifier,
// the installed entry's id. GTK takes the instance part of WM_CLASS and the
// Wayland app id from the program name, which must be set before GTK starts,
// and the class part from the program class, which its start would set to
// the program name with a capital first letter.
void name_program(const std::string& identifier) {
    if (!identifier.empty()) {
        g_set_prgname(identifier.c_str());
    }
}

void name_program_class(const std::string& identifier) {
    if (!identifier.empty()) {
        gdk_set_program_class(identifier.c_str());
    }
}
}  // namespace

namespace detail {

namespace {

// Main thread. The page shown now receives the event only through listeners
// that a granted event:listen registered from the origin it has now. Both are
// read here, at delivery, and not when the event was sent: a page that came
// since, of another origin, never receives what the one before it listened to.
void deliver_event(WindowState& state, const std::string& event, const std::string& payload_text) {
    const char* uri = webkit_web_view_get_uri(state.webview);
    const std::string current = origin_of(uri == nullptr ? "" : uri);
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard lock(state.mutex);
        for (const auto& l : state.page_listeners) {
            if (l.event == event && l.origin == current) {
                ids.push_back(l.handler);
            }
        }
    }
    if (ids.empty()) {
        return;
    }
    const nlohmann::json head = {{"event", event}, {"handlers", ids}};
    const std::string head_text = head.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    evaluate_script(state, "window.__MERVAK_INTERNALS__&&window.__MERVAK_INTERNALS__.deliver(" + head_text +
                               "," + payload_text + ");");
}

// Taken under the lock and run outside it, so that a listener may listen,
// unlisten or emit in its turn.
void run_native_listeners(AppCore& app, const Event& event) {
    std::vector<std::shared_ptr<std::function<void(const nlohmann::json&)>>> handlers;
    {
        std::lock_guard lock(app.listeners_mutex);
        for (const auto& l : app.listeners) {
            if (l.event == event.name) {
                handlers.push_back(l.handler);
            }
        }
    }
    for (const auto& handler : handlers) {
        (*handler)(event.payload);
    }
}

}  // namespace

AppCore::~AppCore() {
    // Web contexts are GTK-side objects: let them go on the main thread only.
    // A shell that ends on another thread ends with the process anyway.
    if (on_main_thread()) {
        for (auto& [dir, context] : contexts) {
            g_object_unref(context);
        }
        if (loop != nullptr) {
            g_main_loop_unref(loop);
        }
    }
}

void AppCore::post(std::function<void()> task) {
    main_queue.post(std::move(task));
}

void AppCore::window_closed(const std::string& label) {
    bool last = false;
    {
        std::lock_guard lock(windows_mutex);
        windows.erase(label);
        last = windows.empty();
    }
    if (last && loop != nullptr) {
        g_main_loop_quit(loop);
    }
}

void AppCore::emit(std::optional<std::string_view> target, std::span<const Event> events) {
    std::vector<std::shared_ptr<WindowState>> targets;
    {
        std::lock_guard lock(windows_mutex);
        for (const auto& [label, window] : windows) {
            if (!target || *target == label) {
                targets.push_back(window);
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> texts;  // name, payload
    for (const auto& event : events) {
        texts.emplace_back(event.name,
                           event.payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    // One task for all of them: no commit of a new page comes between them.
    for (const auto& window : targets) {
        on_main(window, [texts](WindowState& state) {
            for (const auto& [name, payload_text] : texts) {
                deliver_event(state, name, payload_text);
            }
        });
    }
    // After the post: a native listener that is slow, or that sends events
    // of its own, neither delays nor overtakes the pages' delivery of these.
    for (const auto& event : events) {
        run_native_listeners(*this, event);
    }
}

}  // namespace detail

// ---------------------------------------------------------------------------

App::App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

const AppConfig& App::config() const {
    return core_->config;
}

Result<std::shared_ptr<Window>, WebviewError> App::create_window(WindowOptions options) const {
    return core_->create_window(std::move(options));
}

void App::prepare_web_context() const {
    core_->prepare_web_context();
}

std::shared_ptr<Window> App::window(std::string_view label) const {
    std::lock_guard lock(core_->windows_mutex);
    auto it = core_->windows.find(label);
    if (it == core_->windows.end()) {
        return nullptr;
    }
    return std::make_shared<Window>(it->second);
}

std::vector<std::shared_ptr<Window>> App::windows() const {
    std::lock_guard lock(core_->windows_mutex);
    std::vector<std::shared_ptr<Window>> out;
    for (const auto& [label, state] : core_->windows) {
        out.push_back(std::make_shared<Window>(state));
    }
    return out;
}

void App::emit(std::string_view event, const nlohmann::json& payload) const {
    const Event one[] = {{std::string(event), payload}};
    core_->emit(std::nullopt, one);
}

void App::emit_to(std::string_view window_label, std::string_view event,
                  const nlohmann::json& payload) const {
    const Event one[] = {{std::string(event), payload}};
    core_->emit(window_label, one);
}

void App::emit_together(const std::vector<Event>& events) const {
    core_->emit(std::nullopt, events);
}

App::ListenerId App::listen(std::string event, std::function<void(const nlohmann::json&)> handler) const {
    std::lock_guard lock(core_->listeners_mutex);
    const ListenerId id = core_->next_listener++;
    core_->listeners.push_back(
        {id, std::move(event),
         std::make_shared<std::function<void(const nlohmann::json&)>>(std::move(handler))});
    return id;
}

void App::unlisten(ListenerId id) const {
    std::lock_guard lock(core_->listeners_mutex);
    std::erase_if(core_->listeners, [id](const auto& l) { return l.id == id; });
}

void App::run_on_main(std::function<void()> task) const {
    core_->post(std::move(task));
}

void App::spawn(std::function<void()> task) const {
    core_->pool.submit(std::move(task));
}

bool App::on_main_thread() {
    return std::this_thread::get_id() == g_main_thread.load();
}

int App::run(std::function<void(App&)> setup) const {
    if (core_->ended) {
        return *core_->ended;
    }
    core_->post([self = *this, setup = std::move(setup)]() mutable {
        if (!self.core_->ready_hooks_ran) {
            self.core_->ready_hooks_ran = true;
            for (auto& service : self.core_->services) {
                if (service.on_ready) {
                    service.on_ready(self);
                }
            }
        }
        if (setup) {
            setup(self);
        }
    });
    g_main_loop_run(core_->loop);
    return core_->exit_code;
}

void App::exit(int code) const {
    core_->post([core = core_, code] {
        core->exit_code = code;
        g_main_loop_quit(core->loop);
    });
}

// ---------------------------------------------------------------------------

AppBuilder& AppBuilder::service(Service service) {
    services_.push_back(std::move(service));
    return *this;
}

AppBuilder& AppBuilder::commands(CommandTable table) {
    commands_ = std::move(table);
    return *this;
}

Result<App, WebviewError> AppBuilder::build(AppConfig config) {
    name_program(config.identifier);
    if (gtk_init_check(nullptr, nullptr) == 0) {
        return WebviewError{"GTK could not be initialised (no display?)"};
    }
    name_program_class(config.identifier);
    auto core = std::make_shared<detail::AppCore>();
    core->config = std::move(config);
    core->main_thread = std::this_thread::get_id();
    g_main_thread = core->main_thread;
    core->loop = g_main_loop_new(nullptr, FALSE);

    std::vector<Service> all = detail::default_services();
    for (auto& s : services_) {
        all.push_back(std::move(s));
    }
    services_.clear();
    for (const auto& key : commands_.keys()) {
        core->commands.add(key, *commands_.find(key));
    }
    for (const auto& service : all) {
        for (const auto& key : service.commands.keys()) {
            core->commands.add(service.name + ":" + key, *service.commands.find(key));
        }
    }
    core->services = std::move(all);

    App app(core);
    for (auto& service : core->services) {
        if (service.on_build) {
            if (auto code = service.on_build(app)) {
                core->ended = *code;
                break;
            }
        }
    }
    return app;
}

}  // namespace mervak::webview
