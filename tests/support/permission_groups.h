// The command keys of the launcher's permission table as the pages should
// see them: group A for the site's pages and the embedded pages, group B for
// the embedded pages only, and keys that no page may call.
#pragma once

#include <string>
#include <vector>

namespace mervak::test {

inline const std::vector<std::string> kGroupA = {
    "begin_login",      "complete_login",     "downloads",       "logout",
    "pause_download",   "remove_download",    "resume_download", "reveal_download",
    "set_download_dir", "start_download",     "status",          "dialog:open",
    "opener:open_url",  "opener:reveal_item", "event:emit",      "event:emit_to",
    "event:listen",     "event:unlisten",
};

inline const std::vector<std::string> kGroupB = {
    "settings",
    "link:get_current",
    "app:name",
    "app:version",
    "app:identifier",
    "window:title",
    "window:is_maximized",
    "window:is_minimized",
    "window:is_focused",
    "window:is_visible",
    "window:is_decorated",
    "window:is_resizable",
    "window:inner_size",
    "window:outer_size",
    "window:inner_position",
    "window:outer_position",
    "window:scale_factor",
    "window:toggle_maximize",
    "webview:position",
    "webview:size",
    "webview:toggle_devtools",
    "path:basename",
    "path:dirname",
    "path:extname",
    "path:is_absolute",
    "path:join",
    "path:normalize",
    "path:resolve",
    "path:resolve_directory",
};

// Registered somewhere but granted to nobody, or not a key at all.
inline const std::vector<std::string> kRefusedEverywhere = {
    "cancel_login",     "me",
    "set_server",       "web_session_url",
    "dialog:message",   "dialog:save",
    "opener:open_path", "link:register",
    "link:unregister",  "link:is_registered",
    "no_such_command",  "STATUS",
    "Status",           "status ",
    "Dialog:open",      "EVENT:LISTEN",
    "event:listen:x",   "",
};

}  // namespace mervak::test
