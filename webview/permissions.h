// What the shell asks before any command runs: may this page call this key?
// The answer comes from the application (its permission table); the shell
// only says who is calling.
#pragma once

#include <string>
#include <string_view>

namespace mervak::webview {

// Where a call comes from. A page served by the shell's embedded-asset
// protocol is embedded; every other page is remote, known by its full
// current address (as the calling frame saw it when it made the call).
struct CallOrigin {
    bool embedded = false;
    std::string url;  // full address; for an embedded page the asset address

    static CallOrigin embedded_page(std::string url) { return {true, std::move(url)}; }
    static CallOrigin remote(std::string url) { return {false, std::move(url)}; }
};

struct CallSite {
    std::string_view key;  // command key exactly as the page sent it
    std::string_view window_label;
    std::string_view webview_label;
    const CallOrigin& origin;
};

// Consulted on the main thread, once per page call, before the command table.
// A refused call is answered "Command {key} not allowed by ACL".
class PermissionAuthority {
public:
    virtual ~PermissionAuthority() = default;
    virtual bool allows(const CallSite& call) const = 0;
};

}  // namespace mervak::webview
