// The permission table: for every command key, the grants that let a page
// call it. Built once from two capabilities, "site-pages" (the trusted
// origins) and "local-pages" (the embedded pages), each for the window
// "main"; consulted by the shell for every page call.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/origin_pattern.h"
#include "manifest/permission_set.h"
#include "webview/permissions.h"
#include "webview/webview_error.h"

namespace mervak {

// A window or web-view label pattern: "*" matches any run of characters.
class LabelPattern {
public:
    explicit LabelPattern(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }
    bool matches(std::string_view label) const;

private:
    std::string text_;
};

LabelPattern main_window_pattern();

struct CommandGrant {
    // Embedded pages when unset; pages matching the pattern otherwise.
    std::optional<OriginPattern> origin;
    std::vector<LabelPattern> window_labels;
    std::vector<LabelPattern> webview_labels;
    std::optional<std::uint64_t> scope_id;

    bool embedded() const { return !origin; }
};

// A capability: which permissions a set of pages gets in which windows.
struct Capability {
    std::string identifier;
    bool embedded = false;             // the embedded pages
    std::vector<std::string> origins;  // or pages of these origin patterns
    std::vector<std::string> windows;
    // Permission references: a permission or set of the application's manifest
    // by name ("allow-status"), or "<manifest key>:<name>" ("dialog:allow-open",
    // "core:default").
    std::vector<std::string> permissions;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

class PermissionTable : public webview::PermissionAuthority {
public:
    GrantMap allowed;
    GrantMap denied;  // empty
    bool has_app_permission_set = true;

    // The grants that let this call through; empty refuses it.
    std::vector<const CommandGrant*> check(std::string_view key, std::string_view window_label,
                                           std::string_view webview_label,
                                           const webview::CallOrigin& origin) const;
    bool allows(const webview::CallSite& call) const override;
};

// The four trusted origins: the default server's host and its "www." form
// (https), and the local development server on localhost and 127.0.0.1.
std::vector<std::string> trusted_origins();

// The launcher's two capabilities.
std::vector<Capability> app_capabilities();

// Resolves capabilities against the manifests into the table; fails on a
// reference to no permission or an origin pattern outside the subset.
Result<PermissionTable, webview::WebviewError> build_permission_table(
    const std::vector<Capability>& capabilities, const PermissionManifest& app_manifest,
    const std::map<std::string, PermissionManifest, std::less<>>& catalogue);

}  // namespace mervak
