// Removing a download from the engine and waiting for the engine's answer,
// which only arrives as its notices (alerts). The engine keeps its notices in
// a bounded queue and drops new ones while it is full, so they are taken as
// they come, by one thread that the engine wakes, not only while a removal
// waits: in a long run the answer to a removal is never the one dropped.
// Being the one taker of the engine's notices, it shows each to whoever else
// follows them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <libtorrent/fwd.hpp>
#include <libtorrent/info_hash.hpp>
#include <libtorrent/session_types.hpp>

namespace mervak {

class EngineRemoval {
public:
    // `limit`: how long a removal waits for the engine's answer. `also` sees
    // every notice too, on the taker's thread, before the notice dies.
    EngineRemoval(lt::session& session, std::chrono::milliseconds limit,
                  std::function<void(const lt::alert&)> also);
    ~EngineRemoval();
    EngineRemoval(const EngineRemoval&) = delete;
    EngineRemoval& operator=(const EngineRemoval&) = delete;

    // Removes the download with `flags` and waits until the engine has let
    // it go and, when `flags` ask it to delete anything, has deleted it.
    // Returns the engine's error text, or nothing on success. A handle the
    // engine does not know fails inside the engine, with its own text; an
    // answer that does not come within the limit is a failure too.
    std::optional<std::string> remove(const lt::torrent_handle& handle, lt::remove_flags_t flags);

private:
    struct Pending {
        int waiters = 0;
        bool removed = false;
        bool files_done = false;
        std::string delete_error;
    };
    struct Seen;

    // The drainer: pops the engine's notices whenever it has any and records
    // the ones a waiter expects.
    void drain();
    // Pops every notice the engine has and copies out what a removal waits
    // for: a notice dies at the next pop.
    std::vector<Seen> take_notices();
    void record(const std::vector<Seen>& seen);

    lt::session& session_;
    const std::chrono::milliseconds limit_;
    const std::function<void(const lt::alert&)> also_;
    std::mutex mutex_;
    // The engine has notices, or the drainer is to stop.
    std::condition_variable woken_;
    bool notices_ = false;
    bool stopping_ = false;
    // A notice that a waiter expects has been recorded.
    std::condition_variable answered_;
    std::map<lt::info_hash_t, Pending> pending_;
    // Last: it starts once everything above is ready.
    std::thread drainer_;
};

}  // namespace mervak
