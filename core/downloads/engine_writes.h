// Whether a finished download has every byte it received in its files. The
// engine counts a piece as had once it passed its hash check, while its
// write may still wait in the engine's store buffer; so a download the
// engine calls finished is asked to write out what it holds, and counts as
// finished only once the engine says that is done.
#pragma once

#include <mutex>
#include <set>

#include <libtorrent/fwd.hpp>
#include <libtorrent/torrent_handle.hpp>

namespace mervak {

class EngineWrites {
public:
    // Every notice of the engine, on the thread that takes them: a finish
    // asks the engine to write out the download's bytes, the engine's answer
    // marks them written, a removal forgets the download.
    void notice(const lt::alert& notice);

    // Whether every byte the download received is in its files: once the
    // engine has answered the request of its last finish. A download whose
    // files were complete when it was added finishes once its check is
    // through, and is asked the same.
    bool written(const lt::torrent_status& status) const;

private:
    mutable std::mutex mutex_;
    // By handle, not by the engine's number: a number freed by a removal may
    // be handed out again.
    std::set<lt::torrent_handle> written_;
};

}  // namespace mervak
