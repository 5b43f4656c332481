/*
 * Keeps the published state behind one mutex, so that publishing and reading from different
 * threads never overlap.
 */
#include "shell/managed_state.h"

#include <mutex>

namespace mervak::shell {

namespace {
std::mutex g_mutex;
std::shared_ptr<AppState> g_state;
}  // namespace

void manage_state(std::shared_ptr<AppState> state) {
    std::lock_guard lock(g_mutex);
    g_state = std::move(state);
}

std::shared_ptr<AppState> managed_state() {
    std::lock_guard lock(g_mutex);
    return g_state;
}

}  // namespace mervak::shell
