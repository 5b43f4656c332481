#include "webview/services/link_service.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib/gstdio.h>

#include "platform/paths.h"
#include "webview/page_api.h"
#include "webview/services/command_line.h"

namespace mervak::webview {
namespace {

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ). A scheme names a
// file and a MIME type here, so nothing else may pass.
bool valid_scheme(const std::string& scheme) {
    if (scheme.empty() || !g_ascii_isalpha(scheme[0])) {
        return false;
    }
    for (char c : scheme) {
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

std::string lower_ascii(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        c = g_ascii_tolower(c);
    }
    return lower;
}

std::string content_type_for(const std::string& scheme) {
    return "x-scheme-handler/" + lower_ascii(scheme);
}

std::filesystem::path applications_dir() {
    return platform::user_data_dir() / "applications";
}

std::string take_error(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

std::optional<std::filesystem::path> running_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::nullopt;
    }
    return path;
}

std::vector<std::string> configured_schemes(const nlohmann::json& config) {
    std::vector<std::string> schemes;
    if (!config.is_object()) {
        return schemes;
    }
    const auto desktop = config.find("desktop");
    if (desktop == config.end() || !desktop->is_object()) {
        return schemes;
    }
    const auto list = desktop->find("schemes");
    if (list == desktop->end() || !list->is_array()) {
        return schemes;
    }
    for (const auto& scheme : *list) {
        if (scheme.is_string()) {
            schemes.push_back(scheme.get<std::string>());
        }
    }
    return schemes;
}

// Whether a desktop entry's command line must quote `path`: it holds one of
// the characters that the line reads as a separator, quote, variable or
// field code.
bool needs_quoting(std::string_view path) {
    return path.find_first_of(" \t\n\"'\\><~|&;$*?#()`%") != std::string_view::npos;
}

// The Exec value of a desktop entry that starts `program` with one URL. A
// plain path stands unquoted: xdg-open, on a desktop it does not recognise,
// takes the first word of the line as the program as it stands, quotes and
// all. Any other path is quoted so that no character of it is read as a
// field code, variable or separator.
std::string exec_line_for(const std::filesystem::path& program) {
    const std::string path = program.string();
    if (!needs_quoting(path)) {
        return path + " %u";
    }
    std::string line = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            line += '\\';
        }
        if (c == '%') {
            line += '%';
        }
        line += c;
    }
    line += "\" %u";
    return line;
}

}  // namespace

void LinkService::init(const nlohmann::json& config, std::string app_identifier,
                       const std::vector<std::string>& arguments) {
    schemes_ = configured_schemes(config);
    app_identifier_ = std::move(app_identifier);
    current_.reset();
    if (arguments.size() != 2) {
        return;
    }
    const std::string& lone = arguments[1];
    char* scheme = g_uri_parse_scheme(lone.c_str());
    if (scheme == nullptr) {
        return;
    }
    const std::string lower = lower_ascii(scheme);
    g_free(scheme);
    for (const auto& registered : schemes_) {
        if (lower_ascii(registered) == lower) {
            current_ = lone;
            return;
        }
    }
}

std::optional<std::string> LinkService::current() const {
    return current_;
}

std::string LinkService::desktop_id(const std::string& scheme) const {
    return app_identifier_ + "." + lower_ascii(scheme) + ".desktop";
}

std::optional<std::string> LinkService::register_scheme(const std::string& scheme) const {
    if (!valid_scheme(scheme)) {
        return "invalid scheme: " + scheme;
    }
    const auto program = running_executable();
    if (!program) {
        return std::string("the path of the running executable cannot be read");
    }
    // GIO checks that the program exists before it expands field codes, so
    // a path holding "%" (written "%%") could never be started.
    if (program->string().find('%') != std::string::npos) {
        return "a desktop entry cannot start a program whose path holds '%': " + program->string();
    }

    GKeyFile* entry = g_key_file_new();
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TYPE,
                          G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME,
                          ("URL:" + app_identifier_ + " protocol").c_str());
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC,
                          exec_line_for(*program).c_str());
    // The icon installed under hicolor bears the identifier's name.
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_ICON,
                          app_identifier_.c_str());
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE,
                          (content_type_for(scheme) + ";").c_str());
    // Hidden, and naming no StartupWMClass: the window (whose class is the
    // identifier) belongs to the application's own entry, and a dock that
    // found two entries claiming it could pick this one.
    g_key_file_set_boolean(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
    g_key_file_set_boolean(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
    gsize length = 0;
    gchar* text = g_key_file_to_data(entry, &length, nullptr);
    g_key_file_free(entry);

    const auto dir = applications_dir();
    const auto file = dir / desktop_id(scheme);
    GError* error = nullptr;
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        g_free(text);
        return dir.string() + ": " + std::strerror(errno);
    }
    const bool written = g_file_set_contents(file.c_str(), text, static_cast<gssize>(length), &error);
    g_free(text);
    if (!written) {
        return take_error(error);
    }

    GDesktopAppInfo* app = g_desktop_app_info_new(desktop_id(scheme).c_str());
    if (app == nullptr) {
        return "the desktop entry " + desktop_id(scheme) + " cannot be loaded";
    }
    const bool made_default =
        g_app_info_set_as_default_for_type(G_APP_INFO(app), content_type_for(scheme).c_str(), &error);
    g_object_unref(app);
    if (!made_default) {
        return take_error(error);
    }
    return std::nullopt;
}

std::optional<std::string> LinkService::unregister_scheme(const std::string& scheme) const {
    if (!valid_scheme(scheme)) {
        return "invalid scheme: " + scheme;
    }
    if (is_registered(scheme)) {
        g_app_info_reset_type_associations(content_type_for(scheme).c_str());
    }
    const auto file = applications_dir() / desktop_id(scheme);
    if (g_unlink(file.c_str()) != 0 && errno != ENOENT) {
        return file.string() + ": " + std::strerror(errno);
    }
    return std::nullopt;
}

bool LinkService::is_registered(const std::string& scheme) const {
    if (!valid_scheme(scheme)) {
        return false;
    }
    GAppInfo* app = g_app_info_get_default_for_type(content_type_for(scheme).c_str(), FALSE);
    if (app == nullptr) {
        return false;
    }
    const char* id = g_app_info_get_id(app);
    const bool ours = id != nullptr && desktop_id(scheme) == id;
    g_object_unref(app);
    return ours;
}

void deliver_links(const App& app, const std::vector<std::string>& urls) {
    app.emit(kLinksOpenedEvent, nlohmann::json(urls));
}

Service link_service(std::shared_ptr<LinkService> links) {
    Service service{"link", {}, {}, {}, {}};
    service.on_build = [links](App& app) -> std::optional<int> {
        const auto& configs = app.config().service_config;
        const auto config = configs.find("link");
        links->init(config != configs.end() ? config->second : nlohmann::json(), app.config().identifier,
                    process_arguments());
        return std::nullopt;
    };
    service.commands.add("get_current", [links](Call call) {
        const auto current = links->current();
        call.resolve(current ? nlohmann::json::array({*current}) : nlohmann::json());
    });
    service.commands.add("register",
                         text_command("scheme", [links](const Call& call, const std::string& scheme) {
                             settle(call, links->register_scheme(scheme));
                         }));
    service.commands.add("unregister",
                         text_command("scheme", [links](const Call& call, const std::string& scheme) {
                             settle(call, links->unregister_scheme(scheme));
                         }));
    service.commands.add("is_registered",
                         text_command("scheme", [links](const Call& call, const std::string& scheme) {
                             call.resolve(links->is_registered(scheme));
                         }));
    return service;
}

// Adds `link` to the global page API: the link queries and registration
// calls, and a listener of delivered links.
std::string_view link_page_api_script() {
    return page_script("link_api.js");
}

}  // namespace mervak::webview
