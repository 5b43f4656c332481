// A disk for the engine whose writes lag behind, as a busy machine's may:
// every block it is given to write is held until its piece has passed the
// hash check, and written only `lag` later, so the piece counts as had while
// its bytes are not yet in the file. Hashes are computed from the held
// blocks. Everything that reads or lets go of the files (a read, a flush, a
// stop, a deletion) first waits for the held writes of that download; the
// rest goes to the engine's own disk.
#pragma once

#include <chrono>

#include <libtorrent/session_params.hpp>

namespace mervak::test {

lt::disk_io_constructor_type lagging_disk_io(std::chrono::milliseconds lag);

}  // namespace mervak::test
