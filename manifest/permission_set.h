// Permission manifests: the application's own (one allow- and one deny-
// permission for each of its sixteen commands) and the catalogue of the
// shell's services, from which the capabilities of the permission table
// draw their grants.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervak {

struct Permission {
    std::optional<std::uint64_t> version;
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allow;  // command names it allows
    std::vector<std::string> deny;   // command names it denies
    std::optional<std::vector<std::string>> scope_allow;
    std::optional<std::vector<std::string>> scope_deny;
    std::optional<std::vector<std::string>> platforms;  // none: every system
};

struct PermissionManifest {
    // For the catalogue, the service whose commands the permissions name
    // ("dialog" gives keys "dialog:<command>"); empty for the application's
    // own commands, which are keyed by plain names.
    std::string service;
    std::optional<std::vector<std::string>> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, std::vector<std::string>> sets;
    std::optional<std::string> global_scope_schema;
};

// The key under which the application's own manifest sits among the
// catalogue's (no service is named so).
inline constexpr std::string_view kAppManifestKey = "__app__";

// The sixteen page commands, in their order.
const std::vector<std::string>& app_command_names();

// "allow-" or "deny-" followed by the command in kebab case.
std::string permission_name(std::string_view prefix, std::string_view command);

PermissionManifest app_permission_manifest();

// The shell's catalogue by manifest key: "core" (a default set joining its
// parts'), "core:app", "core:event", "core:path", "core:webview",
// "core:window", and the services "link", "dialog" and "opener".
std::map<std::string, PermissionManifest, std::less<>> shell_permission_catalogue();

}  // namespace mervak
