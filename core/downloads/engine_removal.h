// Removing a download from the engine and waiting for the engine's answer,
// which only arrives as alerts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <libtorrent/fwd.hpp>
#include <libtorrent/info_hash.hpp>
#include <libtorrent/session_types.hpp>

namespace mervak {

class EngineRemoval {
public:
    explicit EngineRemoval(lt::session& session) : session_(session) {}

    // Removes the download with `flags` and waits until the engine has let
    // it go and, when `flags` ask it to delete anything, has deleted it.
    // Returns the engine's error text, or nothing on success. A handle the
    // engine does not know fails inside the engine, with its own text.
    std::optional<std::string> remove(const lt::torrent_handle& handle, lt::remove_flags_t flags);

private:
    struct Pending {
        int waiters = 0;
        bool removed = false;
        bool files_done = false;
        std::string delete_error;
    };

    // Pops one batch of alerts and records the ones a waiter expects. Alert
    // pointers die at the next pop, so one thread pops at a time and copies
    // what it needs before letting another in.
    void pump(std::unique_lock<std::mutex>& lock);

    lt::session& session_;
    std::mutex mutex_;
    std::condition_variable pumped_;
    bool pumping_ = false;
    std::map<lt::info_hash_t, Pending> pending_;
};

}  // namespace mervak
