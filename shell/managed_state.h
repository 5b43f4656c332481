// The application state as the shell manages it: published once by the
// setup step, before any window or task exists, and taken from here by
// every command and link task.
#pragma once

#include <memory>

#include "shell/app_state.h"

namespace mervak::shell {

void manage_state(std::shared_ptr<AppState> state);
// nullptr until the setup step has published it.
std::shared_ptr<AppState> managed_state();

}  // namespace mervak::shell
