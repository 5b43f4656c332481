#include "webview/services/single_instance.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gio/gio.h>

#include "webview/services/command_line.h"

namespace mervak::webview {
namespace {

constexpr const char* kApplicationInterface = "org.gtk.Application";

// Cancels a GCancellable when it is still armed after the time-out, so that
// a blocking D-Bus call to an owner that never answers gives up.
class Watchdog {
public:
    Watchdog(GCancellable* cancellable, std::chrono::milliseconds timeout)
        : thread_([this, cancellable, timeout] {
              std::unique_lock lock(mutex_);
              if (!disarmed_.wait_for(lock, timeout, [this] { return done_; })) {
                  g_cancellable_cancel(cancellable);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        disarmed_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

GVariant* bytestring_array(const std::vector<std::string>& texts) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("aay"));
    for (const auto& text : texts) {
        g_variant_builder_add_value(&builder, g_variant_new_bytestring(text.c_str()));
    }
    return g_variant_builder_end(&builder);
}

GVariant* platform_data_with_cwd() {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    gchar* cwd = g_get_current_dir();
    g_variant_builder_add(&builder, "{sv}", "cwd", g_variant_new_bytestring(cwd));
    g_free(cwd);
    return g_variant_builder_end(&builder);
}

}  // namespace

SingleInstance::SingleInstance(SecondInstanceCallback on_second_instance,
                               std::chrono::milliseconds reach_timeout)
    : on_second_instance_(std::move(on_second_instance)), reach_timeout_(reach_timeout) {}

SingleInstance::~SingleInstance() {
    g_clear_object(&app_);
}

InstanceRole SingleInstance::claim(const std::string& app_identifier,
                                   const std::vector<std::string>& arguments) {
    if (!g_application_id_is_valid(app_identifier.c_str())) {
        return InstanceRole::Alone;
    }
    g_clear_object(&app_);
    app_ = g_application_new(app_identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(app_, "command-line", G_CALLBACK(&SingleInstance::on_command_line), this);

    // Registration owns the name, or, when another process owns it, asks that
    // one for its actions: an owner that is stuck makes that call hang.
    GCancellable* cancellable = g_cancellable_new();
    gboolean registered = FALSE;
    {
        Watchdog watchdog(cancellable, reach_timeout_);
        registered = g_application_register(app_, cancellable, nullptr);
    }
    g_object_unref(cancellable);
    if (!registered) {
        g_clear_object(&app_);
        return InstanceRole::Alone;
    }
    if (!g_application_get_is_remote(app_)) {
        // Without a session bus GApplication registers without owning any
        // name: every start is then the first.
        return g_application_get_dbus_connection(app_) != nullptr ? InstanceRole::Primary
                                                                  : InstanceRole::Alone;
    }
    if (hand_over(arguments)) {
        return InstanceRole::HandedOver;
    }
    g_clear_object(&app_);
    return InstanceRole::Alone;
}

// The owner's org.gtk.Application CommandLine method, called directly rather
// than through g_application_run(), so that the arguments reach the owner
// exactly as given (no option parsing on this side) and the call has a
// time-out.
bool SingleInstance::hand_over(const std::vector<std::string>& arguments) {
    GDBusConnection* bus = g_application_get_dbus_connection(app_);
    const char* object_path = g_application_get_dbus_object_path(app_);
    if (bus == nullptr || object_path == nullptr) {
        return false;
    }
    // The owner would only call back on this path to print on our terminal,
    // which the launcher never does.
    std::string command_line_path = std::string(object_path) + "/CommandLine";
    GVariant* reply = g_dbus_connection_call_sync(
        bus, g_application_get_application_id(app_), object_path, kApplicationInterface, "CommandLine",
        g_variant_new("(o@aay@a{sv})", command_line_path.c_str(), bytestring_array(arguments),
                      platform_data_with_cwd()),
        G_VARIANT_TYPE("(i)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(reach_timeout_.count()),
        nullptr, nullptr);
    if (reply == nullptr) {
        return false;
    }
    g_variant_unref(reply);
    return true;
}

int SingleInstance::on_command_line(GApplication*, GApplicationCommandLine* command_line, void* self) {
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
    std::vector<std::string> arguments(argv, argv + argc);
    g_strfreev(argv);
    const char* cwd = g_application_command_line_get_cwd(command_line);
    auto* instance = static_cast<SingleInstance*>(self);
    if (instance->on_second_instance_) {
        instance->on_second_instance_(arguments, cwd != nullptr ? cwd : "");
    }
    return 0;
}

Service single_instance_service(SecondLaunchHandler on_second_instance,
                                std::chrono::milliseconds reach_timeout) {
    // The shell keeps its services for the whole run; a weak reference back
    // to it keeps the two from holding each other.
    auto shell = std::make_shared<std::weak_ptr<detail::AppCore>>();
    auto single = std::make_shared<SingleInstance>(
        [shell, handler = std::move(on_second_instance)](const std::vector<std::string>& arguments,
                                                         const std::string& folder) {
            if (auto core = shell->lock(); core && handler) {
                handler(App(core), arguments, folder);
            }
        },
        reach_timeout);
    Service service{"single-instance", {}, {}, {}, {}};
    service.on_build = [shell, single](App& app) -> std::optional<int> {
        *shell = app.core();
        if (single->claim(app.config().identifier, process_arguments()) == InstanceRole::HandedOver) {
            return 0;
        }
        return std::nullopt;
    };
    return service;
}

}  // namespace mervak::webview
