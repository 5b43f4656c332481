// The application manifest: the one value the web-view shell is started
// with. Every value is fixed when the launcher is built.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest/permission_set.h"
#include "manifest/permission_table.h"
#include "manifest/semver.h"
#include "webview/app.h"
#include "webview/assets.h"
#include "webview/webview_error.h"

namespace mervak {

inline constexpr const char* kProductName = "MERVAK";
inline constexpr const char* kPackageName = "mervak-launcher";
inline constexpr const char* kPackageDescription = "MERVAK masaüstü uygulaması";

// What the launcher decides of the shell's configuration; everything else is
// the shell's default.
struct ShellConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string frontend_dist;  // "../ui": its files become the embedded assets
    std::vector<std::string> bundle_icons;
    std::optional<std::string> content_security_policy;  // none
    bool freeze_prototype = false;
    bool global_page_api = true;
    // Per-service configuration by service name.
    std::map<std::string, nlohmann::json, std::less<>> services;
};

struct PackageIdentity {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct PermissionAuthority {
    // The application's own manifest under kAppManifestKey, and the catalogue.
    std::map<std::string, PermissionManifest, std::less<>> manifests;
    std::shared_ptr<const PermissionTable> table;
    bool has_app_permission_set = true;
};

struct ApplicationManifest {
    ShellConfiguration config;
    webview::EmbeddedAssetTable assets;
    webview::WindowIcon default_window_icon;
    std::optional<webview::WindowIcon> app_icon;  // none
    PackageIdentity package;
    PermissionAuthority authority;
    std::vector<std::string> page_api_scripts;  // core, link, dialog, opener

    // The shell's view of the manifest.
    webview::AppConfig shell_config() const;
};

// The 32x32 RGBA default window icon (the 32x32 picture of icons/icon.ico).
webview::WindowIcon default_window_icon();

// Builds the manifest around a copy of the asset table. Fails only when a
// fixed text (the version, a trusted origin) does not parse.
Result<ApplicationManifest, webview::WebviewError> build_app_manifest(
    const webview::EmbeddedAssetTable& assets);

// The same, built on a thread of its own with an 8 MiB stack that the
// caller waits for.
Result<ApplicationManifest, webview::WebviewError> build_app_manifest_on_own_thread(
    const webview::EmbeddedAssetTable& assets);

}  // namespace mervak
