/*
 * Hands URLs and paths to their default programs once an OpenerScope of glob patterns permits
 * them, and builds the "opener" service around that. Scope checks come before any parsing, and
 * every result is either nothing or a failure text that settle turns into the call's answer.
 * reveal_item passes its path to reveal_in_file_manager without consulting the scope.
 */
#include "webview/services/opener.h"

#include <gio/gio.h>

#include "webview/page_api.h"
#include "webview/services/file_manager.h"

namespace mervak::webview {
namespace {

// Uses GLib's simple patterns; an empty list matches nothing, so an empty allow list permits
// nothing.
bool matches_any(const std::vector<std::string>& patterns, const std::string& text) {
    for (const auto& pattern : patterns) {
        if (g_pattern_match_simple(pattern.c_str(), text.c_str())) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> launch_default(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        return std::nullopt;
    }
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

}  // namespace

bool OpenerScope::permits(const std::string& text) const {
    return matches_any(allow, text) && !matches_any(deny, text);
}

std::optional<std::string> open_url(const std::string& url, const OpenerScope& scope) {
    if (!scope.permits(url)) {
        return "Not allowed to open URL " + url;
    }
    // The scheme is only checked to exist, then freed; the URL goes on unchanged.
    char* scheme = g_uri_parse_scheme(url.c_str());
    if (scheme == nullptr) {
        return "Not a URL: " + url;
    }
    g_free(scheme);
    return launch_default(url);
}

std::optional<std::string> open_path(const std::filesystem::path& path, const OpenerScope& scope) {
    // Patterns match the path as the page wrote it, before it is made absolute, so "docs/a.pdf"
    // must match a relative pattern.
    if (!scope.permits(path.string())) {
        return "Not allowed to open path " + path.string();
    }
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    // A failed absolute() leaves the URI null and reports the path as not a path.
    gchar* uri = ec ? nullptr : g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        return "Not a path: " + path.string();
    }
    auto failure = launch_default(uri);
    g_free(uri);
    return failure;
}

Service opener_service(OpenerScope scope) {
    Service service{"opener", {}, {}, {}, {}};
    service.commands.add("open_url", text_command("url", [scope](const Call& call, const std::string& url) {
                             settle(call, open_url(url, scope));
                         }));
    service.commands.add("open_path",
                         text_command("path", [scope](const Call& call, const std::string& path) {
                             settle(call, open_path(path, scope));
                         }));
    service.commands.add("reveal_item", text_command("path", [](const Call& call, const std::string& path) {
                             settle(call, reveal_in_file_manager(path));
                         }));
    // Adds the link-click script to every page that gets this service.
    service.page_scripts.emplace_back(opener_page_script());
    return service;
}

// Adds `opener` to the global page API.
std::string_view opener_page_api_script() {
    return page_script("opener_api.js");
}

std::string_view opener_page_script() {
    return page_script("opener_page.js");
}

}  // namespace mervak::webview
