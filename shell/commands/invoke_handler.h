// The sixteen page commands as the shell's command table. The shell checks
// the permission table first and hands each call to a worker at once; each
// entry here reads its arguments in order (the first bad one is the answer,
// and the body does not run), runs its body and answers once: a record,
// text, list or null on success, the error object on a command error.
#pragma once

#include "webview/call.h"

namespace mervak::shell {

webview::CommandTable invoke_handler();

}  // namespace mervak::shell
