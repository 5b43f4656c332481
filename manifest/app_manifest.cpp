/*
 * Builds the application manifest: shell configuration, a checked semantic version, the permission
 * table with its source manifests, the default window icon and the page API scripts, and later
 * turns it into a webview AppConfig. build_app_manifest does the work and returns a WebviewError
 * when the version or the permission table fails; build_app_manifest_on_own_thread runs the same
 * call on a thread with a larger stack and blocks until it ends.
 */
#include "manifest/app_manifest.h"

#include <pthread.h>

#include <fmt/format.h>

#include "core/base/version.h"
#include "webview/page_api.h"

namespace mervak {

namespace {

constexpr std::size_t kBuildStack = 8 * 1024 * 1024;

const unsigned char kDefaultIconRgba[] = {
#include "manifest/default_icon_rgba.inc"
};
// The included bytes must be exactly one 32x32 image of four bytes per pixel, which
// default_window_icon() relies on for its dimensions.
static_assert(sizeof kDefaultIconRgba == 32 * 32 * 4);

ShellConfiguration configuration() {
    ShellConfiguration c;
    c.product_name = kProductName;
    c.version = kVersion;
    c.identifier = kAppIdentifier;
    c.frontend_dist = "../ui";
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/icon.ico"};
    c.services.emplace("link", nlohmann::json{{"desktop", {{"schemes", {"mervak"}}}}});
    return c;
}

}  // namespace

webview::WindowIcon default_window_icon() {
    return {32, 32, std::vector<std::uint8_t>(std::begin(kDefaultIconRgba), std::end(kDefaultIconRgba))};
}

webview::AppConfig ApplicationManifest::shell_config() const {
    webview::AppConfig c;
    c.product_name = config.product_name;
    c.version = config.version;
    c.identifier = config.identifier;
    c.assets = assets;
    c.permissions = authority.table;
    // Page API scripts are passed to the shell only when global_page_api is set; otherwise the
    // field stays at its default.
    if (config.global_page_api) {
        c.page_api_scripts = page_api_scripts;
    }
    c.default_window_icon = default_window_icon;
    c.service_config = config.services;
    return c;
}

Result<ApplicationManifest, webview::WebviewError> build_app_manifest(
    const webview::EmbeddedAssetTable& assets) {
    ApplicationManifest m;
    m.config = configuration();
    m.assets = assets;

    auto version = parse_semantic_version(m.config.version);
    if (!version) {
        return webview::WebviewError{fmt::format("version {} is not a semantic version", m.config.version)};
    }
    m.package = {kProductName, *version, "", kPackageDescription, kPackageName};

    auto app = app_permission_manifest();
    auto catalogue = shell_permission_catalogue();
    // The table is built from app and catalogue before either is moved into authority.manifests
    // below, so this call must stay first.
    auto table = build_permission_table(app_capabilities(), app, catalogue);
    if (!table) {
        return table.error();
    }
    m.authority.manifests = std::move(catalogue);
    m.authority.manifests.emplace(std::string(kAppManifestKey), std::move(app));
    m.authority.table = std::make_shared<const PermissionTable>(std::move(table).value());
    m.authority.has_app_permission_set = true;

    m.default_window_icon = default_window_icon();
    for (auto script : {webview::core_page_api_script(), webview::link_page_api_script(),
                        webview::dialog_page_api_script(), webview::opener_page_api_script()}) {
        m.page_api_scripts.emplace_back(script);
    }
    return m;
}

Result<ApplicationManifest, webview::WebviewError> build_app_manifest_on_own_thread(
    const webview::EmbeddedAssetTable& assets) {
    struct Job {
        const webview::EmbeddedAssetTable& assets;
        std::optional<Result<ApplicationManifest, webview::WebviewError>> result;
    } job{assets, std::nullopt};

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The build runs with an 8 MiB stack, set explicitly rather than taking the default thread
    // stack size.
    pthread_attr_setstacksize(&attr, kBuildStack);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            j->result.emplace(build_app_manifest(j->assets));
            return nullptr;
        },
        &job);
    // The attributes may be destroyed once pthread_create has returned, whether or not the thread
    // started.
    pthread_attr_destroy(&attr);
    if (started != 0) {
        return webview::WebviewError{"the manifest's thread cannot be started"};
    }
    pthread_join(thread, nullptr);
    // After the join the thread has finished build_app_manifest, so result holds a value.
    return std::move(*job.result);
}

}  // namespace mervak
