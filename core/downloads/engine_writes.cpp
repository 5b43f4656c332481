#include "core/downloads/engine_writes.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/torrent_status.hpp>

namespace mervak {

void EngineWrites::notice(const lt::alert& notice) {
    if (const auto* finished = lt::alert_cast<lt::torrent_finished_alert>(&notice)) {
        {
            std::lock_guard lock(mutex_);
            written_.erase(finished->handle);
        }
        // The engine answers once every write it held when asked is done.
        try {
            finished->handle.flush_cache();
        } catch (const lt::system_error&) {
            // Removed meanwhile: there is nothing left to report finished.
        }
    } else if (const auto* flushed = lt::alert_cast<lt::cache_flushed_alert>(&notice)) {
        // Also posted as a removed download lets its files go.
        if (flushed->handle.is_valid()) {
            std::lock_guard lock(mutex_);
            written_.insert(flushed->handle);
        }
    } else if (const auto* removed = lt::alert_cast<lt::torrent_removed_alert>(&notice)) {
        std::lock_guard lock(mutex_);
        written_.erase(removed->handle);
    }
}

bool EngineWrites::written(const lt::torrent_status& status) const {
    std::lock_guard lock(mutex_);
    return written_.contains(status.handle);
}

}  // namespace mervak
