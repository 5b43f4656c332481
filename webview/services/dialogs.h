// Dialog service: native dialogs that pages ask for, modal on the calling
// window. Commands under "dialog:":
//   open     {title, directory, multiple, defaultPath}: a file or, with
//            `directory`, a folder chooser; the chosen path (a list with
//            `multiple`), or null when cancelled
//   save     {title, defaultPath}: the chosen path, or null
//   message  {message, title, kind, buttons}: a message box; kind "info",
//            "warning" or "error"; buttons "ok", "ok_cancel" or "yes_no";
//            true when OK or Yes was pressed
#pragma once

#include <string_view>

#include "webview/app.h"

namespace mervak::webview {

Service dialog_service();

// The service's own page script: `window.alert` and `window.confirm` as
// calls of dialog:message through the shell's internal interface.
std::string_view dialog_page_script();

}  // namespace mervak::webview
