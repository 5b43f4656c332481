// Dialog service: native dialogs that pages ask for, modal on the calling
// window. Commands under "dialog:":
//   open     {title, directory, multiple, defaultPath}: a file or, with
//            `directory`, a folder chooser; the chosen path (a list with
//            `multiple`), or null when cancelled
//   save     {title, defaultPath}: the chosen path, or null
//   message  {message, title, kind, buttons}: a message box; kind "info",
//            "warning" or "error"; buttons "ok", "ok_cancel" or "yes_no";
//            true when OK or Yes was pressed
// A page's own alert() and confirm() do not come here: they stay the web
// view's dialogs, which hold the page's script until the user answers and
// give confirm() the boolean chosen, as in a browser.
#pragma once

#include "webview/app.h"

namespace mervak::webview {

Service dialog_service();

}  // namespace mervak::webview
