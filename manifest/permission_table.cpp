/*
 * Turns capabilities into a PermissionTable and answers per-call checks. build_permission_table
 * resolves each permission reference through Resolver into command keys. It then copies the
 * capability's grants (an embedded grant and/or one per origin pattern, each with window label
 * patterns) under every allowed or denied key. check looks up the call's key and keeps the grants
 * whose origin and labels fit. Any fitting deny grant refuses the call; otherwise the fitting
 * allow grants are the answer.
 */
#include "manifest/permission_table.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/version.h"

namespace mervak {

namespace {

// An embedded call matches only embedded grants, and a remote call only pattern grants. A remote
// call whose URL did not parse matches nothing.
bool origin_matches(const CommandGrant& grant, const webview::CallOrigin& origin,
                    const std::optional<Url>& url) {
    if (origin.embedded || grant.embedded()) {
        return origin.embedded && grant.embedded();
    }
    return url && grant.origin->matches(*url);
}

// A grant with neither label list matches no window at all. build_permission_table fills only
// window_labels.
bool label_matches(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label) {
    for (const auto& p : grant.webview_labels) {
        if (p.matches(webview_label)) {
            return true;
        }
    }
    for (const auto& p : grant.window_labels) {
        if (p.matches(window_label)) {
            return true;
        }
    }
    return false;
}

// Command keys and allow/deny of one permission reference.
struct Resolved {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

class Resolver {
public:
    Resolver(const PermissionManifest& app,
             const std::map<std::string, PermissionManifest, std::less<>>& catalogue)
        : app_(app), catalogue_(catalogue) {}

    // The top-level reference starts with no enclosing manifest. A failure at any depth produces
    // one error that names the top-level reference.
    Result<Resolved, webview::WebviewError> resolve(std::string_view reference) {
        Resolved out;
        if (!add(reference, nullptr, out, 0)) {
            return webview::WebviewError{fmt::format("no permission {}", reference)};
        }
        return out;
    }

private:
    // The depth cap stops cyclic sets from recursing without end. Text before the last colon is a
    // catalogue key: "core:event:default" gives key "core:event" and name "default". A reference
    // without a colon stays in the enclosing manifest, or falls to the app manifest at the top
    // level. Example: "core:default" → "core:app:default" → "allow-name" within core:app → key
    // "app:name".
    bool add(std::string_view reference, const PermissionManifest* within, Resolved& out, int depth) {
        if (depth > 8) {
            return false;
        }
        const PermissionManifest* manifest = within;
        std::string_view name = reference;
        if (const auto colon = reference.rfind(':'); colon != std::string_view::npos) {
            auto it = catalogue_.find(reference.substr(0, colon));
            if (it == catalogue_.end()) {
                return false;
            }
            manifest = &it->second;
            name = reference.substr(colon + 1);
        } else if (manifest == nullptr) {
            manifest = &app_;
        }
        // "default" is special only when the manifest has a default set; otherwise it is looked up
        // like any other name.
        if (name == "default" && manifest->default_set) {
            for (const auto& member : *manifest->default_set) {
                if (!add(member, manifest, out, depth + 1)) {
                    return false;
                }
            }
            return true;
        }
        if (auto set = manifest->sets.find(std::string(name)); set != manifest->sets.end()) {
            for (const auto& member : set->second) {
                if (!add(member, manifest, out, depth + 1)) {
                    return false;
                }
            }
            return true;
        }
        auto permission = manifest->permissions.find(std::string(name));
        if (permission == manifest->permissions.end()) {
            return false;
        }
        // Catalogue commands are prefixed by their service, so dialog's "open" becomes
        // "dialog:open". Application commands stay plain, as in "status".
        const auto key = [&](const std::string& command) {
            return manifest->service.empty() ? command : manifest->service + ":" + command;
        };
        for (const auto& c : permission->second.allow) {
            out.allow.push_back(key(c));
        }
        for (const auto& c : permission->second.deny) {
            out.deny.push_back(key(c));
        }
        return true;
    }

    const PermissionManifest& app_;
    const std::map<std::string, PermissionManifest, std::less<>>& catalogue_;
};

}  // namespace

bool LabelPattern::matches(std::string_view label) const {
    return glob_match(text_, label);
}

LabelPattern main_window_pattern() {
    return LabelPattern("main");
}

std::vector<const CommandGrant*> PermissionTable::check(std::string_view key, std::string_view window_label,
                                                        std::string_view webview_label,
                                                        const webview::CallOrigin& origin) const {
    std::optional<Url> url;
    // The origin URL is parsed once per call, not once per grant.
    if (!origin.embedded) {
        url = Url::parse(origin.url);
    }
    const auto matching = [&](const GrantMap& map) {
        std::vector<const CommandGrant*> out;
        if (auto it = map.find(key); it != map.end()) {
            for (const auto& grant : it->second) {
                if (origin_matches(grant, origin, url) && label_matches(grant, window_label, webview_label)) {
                    out.push_back(&grant);
                }
            }
        }
        return out;
    };
    // Deny wins: one fitting deny grant refuses the call, whatever is allowed.
    if (!matching(denied).empty()) {
        return {};
    }
    return matching(allowed);
}

bool PermissionTable::allows(const webview::CallSite& call) const {
    return !check(call.key, call.window_label, call.webview_label, call.origin).empty();
}

std::vector<std::string> trusted_origins() {
    auto server = Url::parse(kDefaultServerUrl);
    // An unparsable default server URL leaves the host empty.
    const std::string host = server ? server->hostname() : std::string();
    return {
        fmt::format("https://{}/*", host),
        fmt::format("https://www.{}/*", host),
        "http://localhost:8099/*",
        "http://127.0.0.1:8099/*",
    };
}

std::vector<Capability> app_capabilities() {
    // Group A: the site's pages and the embedded pages.
    const std::vector<std::string> group_a = {
        "allow-begin-login",      "allow-complete-login",
        "allow-downloads",        "allow-logout",
        "allow-pause-download",   "allow-remove-download",
        "allow-resume-download",  "allow-reveal-download",
        "allow-set-download-dir", "allow-start-download",
        "allow-status",           "dialog:allow-open",
        "opener:allow-open-url",  "opener:allow-reveal-item",
        "core:event:default",
    };
    // Aggregate order: identifier, embedded, origins, windows, permissions.
    Capability site{"site-pages", false, trusted_origins(), {"main"}, group_a};
    // Group B besides: the embedded pages only.
    Capability local{"local-pages", true, {}, {"main"}, group_a};
    // The embedded pages get group A plus these three references.
    for (const char* more : {"allow-settings", "link:default", "core:default"}) {
        local.permissions.emplace_back(more);
    }
    return {site, local};
}

Result<PermissionTable, webview::WebviewError> build_permission_table(
    const std::vector<Capability>& capabilities, const PermissionManifest& app_manifest,
    const std::map<std::string, PermissionManifest, std::less<>>& catalogue) {
    PermissionTable table;
    Resolver resolver(app_manifest, catalogue);
    for (const auto& capability : capabilities) {
        std::vector<CommandGrant> grants;
        // Builds a fresh label vector for each grant. "main" goes through main_window_pattern.
        const auto labels = [&] {
            std::vector<LabelPattern> out;
            for (const auto& w : capability.windows) {
                out.push_back(w == "main" ? main_window_pattern() : LabelPattern(w));
            }
            return out;
        };
        if (capability.embedded) {
            // The embedded grant comes first in the capability's own grant list.
            grants.push_back({std::nullopt, labels(), {}, std::nullopt});
        }
        for (const auto& text : capability.origins) {
            auto pattern = OriginPattern::parse(text);
            if (!pattern) {
                // One bad pattern aborts the whole build, and the partial table is dropped.
                return webview::WebviewError{fmt::format("origin pattern {} cannot be parsed", text)};
            }
            grants.push_back({std::move(*pattern), labels(), {}, std::nullopt});
        }
        for (const auto& reference : capability.permissions) {
            auto resolved = resolver.resolve(reference);
            if (!resolved) {
                return resolved.error();
            }
            // Every grant of the capability goes under each key, so a key can gather grants from
            // several capabilities. "status" gets four origin grants from site-pages and one
            // embedded grant from local-pages, five in all.
            for (const auto& key : resolved->allow) {
                auto& list = table.allowed[key];
                list.insert(list.end(), grants.begin(), grants.end());
            }
            for (const auto& key : resolved->deny) {
                auto& list = table.denied[key];
                list.insert(list.end(), grants.begin(), grants.end());
            }
        }
    }
    // Embedded grants first, then the remote ones, in every list.
    for (auto& [key, list] : table.allowed) {
        // stable_partition keeps the original order within the embedded group and within the
        // remote group.
        std::stable_partition(list.begin(), list.end(), [](const CommandGrant& g) { return g.embedded(); });
    }
    return table;
}

}  // namespace mervak
