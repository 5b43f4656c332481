#include "core/downloads/engine_removal.h"

#include <vector>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

namespace mervak {
namespace {

// How long one pop waits for the engine, and how long a removal waits in
// all: only a safety net, the engine answers in milliseconds.
constexpr auto kPumpWait = std::chrono::milliseconds(100);
constexpr auto kRemovalLimit = std::chrono::seconds(60);

struct Seen {
    lt::info_hash_t info_hashes;
    enum { Removed, Deleted, DeleteFailed } what;
    std::string error;
};

}  // namespace

void EngineRemoval::pump(std::unique_lock<std::mutex>& lock) {
    if (pumping_) {
        pumped_.wait_for(lock, kPumpWait);
        return;
    }
    pumping_ = true;
    lock.unlock();
    std::vector<Seen> seen;
    session_.wait_for_alert(kPumpWait);
    std::vector<lt::alert*> alerts;
    session_.pop_alerts(&alerts);
    for (const lt::alert* a : alerts) {
        if (const auto* r = lt::alert_cast<lt::torrent_removed_alert>(a)) {
            seen.push_back({r->info_hashes, Seen::Removed, {}});
        } else if (const auto* d = lt::alert_cast<lt::torrent_deleted_alert>(a)) {
            seen.push_back({d->info_hashes, Seen::Deleted, {}});
        } else if (const auto* f = lt::alert_cast<lt::torrent_delete_failed_alert>(a)) {
            seen.push_back(
                {f->info_hashes, Seen::DeleteFailed, f->error ? f->error.message() : std::string()});
        }
    }
    lock.lock();
    pumping_ = false;
    for (const auto& s : seen) {
        const auto it = pending_.find(s.info_hashes);
        if (it == pending_.end()) {
            continue;
        }
        switch (s.what) {
            case Seen::Removed:
                it->second.removed = true;
                break;
            case Seen::Deleted:
                it->second.files_done = true;
                break;
            case Seen::DeleteFailed:
                it->second.files_done = true;
                it->second.delete_error = s.error;
                break;
        }
    }
    pumped_.notify_all();
}

std::optional<std::string> EngineRemoval::remove(const lt::torrent_handle& handle, lt::remove_flags_t flags) {
    lt::info_hash_t key;
    try {
        key = handle.info_hashes();
    } catch (const lt::system_error&) {
        // Not a download the engine knows: the engine itself says so below.
    }
    std::unique_lock lock(mutex_);
    ++pending_[key].waiters;
    lock.unlock();

    std::optional<std::string> error;
    try {
        session_.remove_torrent(handle, flags);
    } catch (const lt::system_error& e) {
        error = e.code().message();
    }

    lock.lock();
    const auto deadline = std::chrono::steady_clock::now() + kRemovalLimit;
    while (!error && std::chrono::steady_clock::now() < deadline) {
        const Pending& p = pending_[key];
        if (p.removed && (!flags || p.files_done)) {
            if (!p.delete_error.empty()) {
                error = p.delete_error;
            }
            break;
        }
        pump(lock);
    }
    if (--pending_[key].waiters == 0) {
        pending_.erase(key);
    }
    return error;
}

}  // namespace mervak
