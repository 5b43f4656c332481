/*
 * Builds permission manifests from fixed command lists. The application's manifest holds an allow-
 * and a deny- permission for each name in app_command_names. The catalogue does the same for each
 * entry of service_parts and adds per-service default sets, plus a "core" manifest whose default
 * set names each "core:" part's default. permission_name makes every identifier, so references
 * resolved in the permission table must use its kebab-case form.
 */
#include "manifest/permission_set.h"

#include <algorithm>
#include <optional>

namespace mervak {

namespace {

// key is the catalogue key. service is the prefix given to command keys during resolution.
struct ServicePart {
    std::string_view key;
    std::string_view service;
    std::vector<std::string_view> commands;
    // Commands whose allow- is in the default set; unset: all of them.
    std::optional<std::vector<std::string_view>> defaults = std::nullopt;
};

// The shell's own services and what each grants by default.
const std::vector<ServicePart>& service_parts() {
    // Built once, on first call. Parts with no defaults list put every command's allow- in their
    // default set. "link" defaults to get_current only, and "opener" to open_url and reveal_item.
    static const std::vector<ServicePart> parts = {
        {"core:app", "app", {"name", "version", "identifier"}},
        {"core:event", "event", {"listen", "unlisten", "emit", "emit_to"}},
        {"core:path",
         "path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"core:webview", "webview", {"position", "size", "toggle_devtools"}},
        {"core:window",
         "window",
         {"title", "is_maximized", "is_minimized", "is_focused", "is_visible", "is_decorated", "is_resizable",
          "inner_size", "outer_size", "inner_position", "outer_position", "scale_factor", "toggle_maximize"}},
        {"link", "link", {"get_current", "register", "unregister", "is_registered"}, {{"get_current"}}},
        {"dialog", "dialog", {"open", "save", "message"}},
        {"opener", "opener", {"open_url", "open_path", "reveal_item"}, {{"open_url", "reveal_item"}}},
    };
    return parts;
}

// Any prefix other than "allow" fills deny. The command keeps its snake case, while the identifier
// uses kebab case.
Permission command_permission(std::string_view prefix, std::string_view command) {
    Permission p;
    p.identifier = permission_name(prefix, command);
    (prefix == "allow" ? p.allow : p.deny).emplace_back(command);
    return p;
}

}  // namespace

const std::vector<std::string>& app_command_names() {
    static const std::vector<std::string> names = {
        "begin_login",     "cancel_login",     "complete_login",
        "downloads",       "logout",           "me",
        "pause_download",  "remove_download",  "resume_download",
        "reveal_download", "set_download_dir", "set_server",
        "settings",        "start_download",   "status",
        "web_session_url",
    };
    return names;
}

// Only the part after the prefix is converted, so "deny" with "remove_download" gives
// "deny-remove-download".
std::string permission_name(std::string_view prefix, std::string_view command) {
    std::string name = std::string(prefix) + "-" + std::string(command);
    std::replace(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), '_', '-');
    return name;
}

// 16 commands times two prefixes gives 32 permissions. No default set and no named sets are
// filled.
PermissionManifest app_permission_manifest() {
    PermissionManifest m;
    for (const char* prefix : {"allow", "deny"}) {
        for (const auto& command : app_command_names()) {
            auto p = command_permission(prefix, command);
            m.permissions.emplace(p.identifier, std::move(p));
        }
    }
    return m;
}

std::map<std::string, PermissionManifest, std::less<>> shell_permission_catalogue() {
    std::map<std::string, PermissionManifest, std::less<>> catalogue;
    PermissionManifest core;
    // Engaged but empty, so that each "core:" part can append its default.
    core.default_set.emplace();
    for (const auto& part : service_parts()) {
        PermissionManifest m;
        m.service = std::string(part.service);
        // The default set is engaged even before it has members, so that "default" resolves
        // through it.
        m.default_set.emplace();
        for (const auto command : part.commands) {
            for (const char* prefix : {"allow", "deny"}) {
                auto p = command_permission(prefix, command);
                m.permissions.emplace(p.identifier, std::move(p));
            }
        }
        // Without a defaults list, value_or takes a copy of all the commands. For opener this
        // yields "allow-open-url" and "allow-reveal-item".
        for (const auto command : part.defaults.value_or(part.commands)) {
            m.default_set->push_back(permission_name("allow", command));
        }
        // Adds "core:app:default", "core:event:default" and so on, five in all. link, dialog and
        // opener stay outside "core:default".
        if (part.key.starts_with("core:")) {
            core.default_set->push_back(std::string(part.key) + ":default");
        }
        catalogue.emplace(std::string(part.key), std::move(m));
    }
    // The opener's default addresses: a scope that no grant uses, so the
    // opener allows no address at all.
    Permission urls;
    urls.identifier = "allow-default-urls";
    urls.scope_allow = std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"};
    // at() cannot throw here, since "opener" is one of the service parts inserted above.
    auto& opener = catalogue.at("opener");
    opener.default_set->push_back(urls.identifier);
    opener.permissions.emplace(urls.identifier, std::move(urls));
    // "core" goes in last. No service part carries that key, so emplace does not collide.
    catalogue.emplace("core", std::move(core));
    return catalogue;
}

}  // namespace mervak
