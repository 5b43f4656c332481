/*
 * Turns the engine's removal, which answers later through notices, into a blocking call that waits
 * for the answer or a time limit. A drainer thread, woken by the engine's notify callback, pops
 * the notices, passes each one to `also_` and records removals and file deletions against the info
 * hashes that callers are waiting on. A caller registers its hashes in `pending_` before asking
 * the engine, so an answer cannot arrive unseen. Several callers may wait on the same hashes.
 */
#include "core/downloads/engine_removal.h"

#include <utility>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

namespace mervak {

// One notice, reduced to what a waiting removal needs; copied out because the engine's notices are
// only valid until the next pop.
struct EngineRemoval::Seen {
    lt::info_hash_t info_hashes;
    enum { Removed, Deleted, DeleteFailed } what;
    std::string error;
};

std::vector<EngineRemoval::Seen> EngineRemoval::take_notices() {
    std::vector<lt::alert*> alerts;
    session_.pop_alerts(&alerts);
    std::vector<Seen> seen;
    for (const lt::alert* a : alerts) {
        // Every notice is passed on, not just removals, so the other reader of notices misses
        // none.
        also_(*a);
        if (const auto* r = lt::alert_cast<lt::torrent_removed_alert>(a)) {
            seen.push_back({r->info_hashes, Seen::Removed, {}});
        } else if (const auto* d = lt::alert_cast<lt::torrent_deleted_alert>(a)) {
            seen.push_back({d->info_hashes, Seen::Deleted, {}});
        } else if (const auto* f = lt::alert_cast<lt::torrent_delete_failed_alert>(a)) {
            seen.push_back(
                {f->info_hashes, Seen::DeleteFailed, f->error ? f->error.message() : std::string()});
        }
    }
    return seen;
}

EngineRemoval::EngineRemoval(lt::session& session, std::chrono::milliseconds limit,
                             std::function<void(const lt::alert&)> also)
    : session_(session), limit_(limit), also_(std::move(also)), drainer_([this] { drain(); }) {
    // Called on the engine's own thread, under the lock of its queue, when
    // the queue stops being empty: it only wakes the drainer.
    session_.set_alert_notify([this] {
        {
            std::lock_guard lock(mutex_);
            notices_ = true;
        }
        woken_.notify_one();
    });
}

EngineRemoval::~EngineRemoval() {
    // Once this returns, the engine no longer calls into this object.
    try {
        // The empty callback is set first, and the drainer is joined after it. Notices still
        // queued after this point are not read.
        session_.set_alert_notify([] {});
    } catch (const lt::system_error&) {
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    woken_.notify_one();
    drainer_.join();
}

void EngineRemoval::drain() {
    std::unique_lock lock(mutex_);
    for (;;) {
        woken_.wait(lock, [this] { return notices_ || stopping_; });
        if (stopping_) {
            return;
        }
        notices_ = false;
        // The queue is popped without `mutex_`. The notify callback takes `mutex_` while the
        // engine holds its queue lock, so popping under `mutex_` would take the two locks in the
        // opposite order.
        lock.unlock();
        const auto seen = take_notices();
        lock.lock();
        record(seen);
    }
}

void EngineRemoval::record(const std::vector<Seen>& seen) {
    bool expected = false;
    for (const auto& s : seen) {
        const auto it = pending_.find(s.info_hashes);
        // Notices for hashes nobody waits on are dropped.
        if (it == pending_.end()) {
            continue;
        }
        expected = true;
        switch (s.what) {
            case Seen::Removed:
                it->second.removed = true;
                break;
            case Seen::Deleted:
                it->second.files_done = true;
                break;
            case Seen::DeleteFailed:
                // A failed deletion still ends the wait, and its text becomes the caller's answer.
                it->second.files_done = true;
                it->second.delete_error = s.error;
                break;
        }
    }
    if (expected) {
        answered_.notify_all();
    }
}

std::optional<std::string> EngineRemoval::remove(const lt::torrent_handle& handle, lt::remove_flags_t flags) {
    lt::info_hash_t key;
    try {
        key = handle.info_hashes();
    } catch (const lt::system_error&) {
        // Not a download the engine knows: the engine itself says so below.
    }
    std::unique_lock lock(mutex_);
    // Registered before the engine is asked, so a notice arriving at once still finds its entry.
    ++pending_[key].waiters;
    lock.unlock();

    std::optional<std::string> error;
    try {
        session_.remove_torrent(handle, flags);
    } catch (const lt::system_error& e) {
        error = e.code().message();
    }

    lock.lock();
    if (!error) {
        const bool answered = answered_.wait_for(lock, limit_, [&] {
            const Pending& p = pending_[key];
            // Without flags only the removal is awaited. With a deletion asked for
            // (delete_partfile), a deleted or delete-failed notice is needed too.
            return p.removed && (!flags || p.files_done);
        });
        if (!answered) {
            error = "motor indirmeyi kaldırmayı onaylamadı";
        } else if (!pending_[key].delete_error.empty()) {
            error = pending_[key].delete_error;
        }
    }
    // The shared entry stays until its last waiter leaves, so concurrent removals of one torrent
    // all see the answer.
    if (--pending_[key].waiters == 0) {
        pending_.erase(key);
    }
    return error;
}

}  // namespace mervak
