// Page-side scripts of the shell (names in app.h). Their text lives in
// webview/js/*.js, embedded when the program is built.
//
// The channel: WebKit's script message handler "mervak" with reply lives in
// the script world "mervak-channel", into which the channel script is
// injected for the top frame only, so no sub-frame can reach it. The page
// world talks to it through DOM events on `document`, each detail a JSON text:
//   "mervak-ipc:call"    page -> channel  {"id":n,"cmd":"...","args":{...}}
//                                         or {"id":n,"cmd":"...","bytes":"<base64>"}
//   "mervak-ipc:answer"  channel -> page  {"id":n,"ok":true,"value":...}
//                                         or {"id":n,"ok":false,"error":...}
// The channel script adds the frame's own address (location.href at the
// moment of the call), which the permission check uses.
//
// Events to pages are delivered by evaluating
//   window.__MERVAK_INTERNALS__.deliver({"event":..,"target":..,"payload":..})
// in the page world of each page.
#pragma once

#include <string_view>

namespace mervak::webview {

// The text of one file of webview/js/ ("channel.js"); the program ends when
// the file is not embedded, as the shell cannot work without its scripts.
std::string_view page_script(std::string_view file);

// The shell's internal interface (page world) and the channel (its world).
std::string_view internals_script();
std::string_view channel_script();

// The four page-API scripts in injection order. The core one is the shell's;
// the link, dialog and opener scripts are defined in their services' files.
std::string_view core_page_api_script();
std::string_view link_page_api_script();
std::string_view dialog_page_api_script();
std::string_view opener_page_api_script();

}  // namespace mervak::webview
