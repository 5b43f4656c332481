/*
 * Wraps libtorrent's default disk back end so that pieces reach the disk only a fixed lag after
 * being hashed. async_write keeps each block in memory. When the engine asks for a piece's SHA-1
 * and every block of that piece is held, the hash comes from memory and the blocks are written
 * lag_ later. A partial piece, a v2 hash or a cleared piece flushes its held blocks at once.
 * Reads, moves, renames, deletes, releases and stops first flush every held block of the download,
 * then wait until in_flight_ reaches zero before reaching the inner back end. lagging_disk_io
 * returns the constructor a session takes for its disk I/O.
 */
#include "tests/support/lagging_disk_io.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/io_context.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/storage_defs.hpp>

namespace mervak::test {
namespace {

using WriteHandler = std::function<void(const lt::storage_error&)>;

// One held-back write: its own copy of the bytes, so they outlive the buffer passed to
// async_write, plus the observer, handler and flags for the inner write done later.
struct Block {
    lt::peer_request request;
    std::vector<char> bytes;
    std::shared_ptr<lt::disk_observer> observer;
    WriteHandler handler;
    lt::disk_job_flags_t flags;
};

// The pieces' sizes of one download.
struct Geometry {
    std::int64_t piece_length = 0;
    std::int64_t total_size = 0;

    // The last piece may be shorter: with piece_length 16384 and total_size 40000, piece 2 starts
    // at 32768 and has 7232 bytes.
    int piece_size(lt::piece_index_t piece) const {
        const std::int64_t start = static_cast<int>(piece) * piece_length;
        return static_cast<int>(std::min(piece_length, total_size - start));
    }
};

// Every call comes on the engine's network thread, and every timer and
// handler of ours runs there too: nothing here needs a lock.
class LaggingDiskIo final : public lt::disk_interface {
public:
    // inner_ is libtorrent's default back end on the same context, settings and counters; every
    // real disk job ends up there.
    LaggingDiskIo(lt::io_context& ios, const lt::settings_interface& settings, lt::counters& counters,
                  std::chrono::milliseconds lag)
        : ios_(ios), lag_(lag), inner_(lt::default_disk_io_constructor(ios, settings, counters)) {}

    lt::storage_holder new_torrent(const lt::storage_params& p,
                                   const std::shared_ptr<void>& torrent) override {
        auto holder = inner_->new_torrent(p, torrent);
        // Each download's piece sizes are kept so that covers can tell when the held blocks make
        // up a whole piece.
        geometry_[static_cast<lt::storage_index_t>(holder)] = {p.files.piece_length(), p.files.total_size()};
        return holder;
    }
    void remove_torrent(lt::storage_index_t storage) override { inner_->remove_torrent(storage); }

    bool async_write(lt::storage_index_t storage, const lt::peer_request& r, const char* buf,
                     std::shared_ptr<lt::disk_observer> o, WriteHandler handler,
                     lt::disk_job_flags_t flags) override {
        // The block counts as in flight from now until its inner write's handler runs. Its own
        // handler is only called then, so the engine learns of the write late.
        ++in_flight_[storage];
        held_[{storage, r.piece}].push_back(
            Block{r, std::vector<char>(buf, buf + r.length), std::move(o), std::move(handler), flags});
        return false;
    }

    void async_hash(lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
                    lt::disk_job_flags_t flags,
                    std::function<void(lt::piece_index_t, const lt::sha1_hash&, const lt::storage_error&)>
                        handler) override {
        auto it = held_.find({storage, piece});
        // covers also sorts the held blocks by offset, which the hashing below relies on, since a
        // piece's SHA-1 is over its bytes in order.
        if (it == held_.end() || !v2.empty() || !covers(storage, piece, it->second)) {
            // Not all of it is held here: the engine's disk hashes it, once
            // what is held of it has reached that disk.
            write_now(storage, piece);
            inner_->async_hash(storage, piece, v2, flags, std::move(handler));
            inner_->submit_jobs();
            return;
        }
        lt::hasher hash;
        for (const auto& block : it->second) {
            hash.update(block.bytes);
        }
        // The handler is posted rather than called, so it never runs inside the engine's own
        // async_hash call.
        boost::asio::post(ios_, [handler = std::move(handler), piece, sha1 = hash.final()] {
            handler(piece, sha1, lt::storage_error());
        });
        // The blocks leave held_ for a timer, so a later flush of this download no longer finds
        // them. They still count in in_flight_, so any job that waits on after_writes may wait up
        // to lag_.
        write_later(storage, std::move(it->second));
        held_.erase(it);
    }

    void async_read(lt::storage_index_t storage, const lt::peer_request& r,
                    std::function<void(lt::disk_buffer_holder, const lt::storage_error&)> handler,
                    lt::disk_job_flags_t flags) override {
        // A read may ask for bytes that are only held here, so it waits until everything given for
        // the download has been written by the inner back end.
        after_writes(storage, [this, storage, r, handler = std::move(handler), flags]() mutable {
            inner_->async_read(storage, r, std::move(handler), flags);
        });
    }
    void async_hash2(lt::storage_index_t storage, lt::piece_index_t piece, int offset,
                     lt::disk_job_flags_t flags,
                     std::function<void(lt::piece_index_t, const lt::sha256_hash&, const lt::storage_error&)>
                         handler) override {
        after_writes(storage, [this, storage, piece, offset, flags, handler = std::move(handler)]() mutable {
            inner_->async_hash2(storage, piece, offset, flags, std::move(handler));
        });
    }
    void async_move_storage(
        lt::storage_index_t storage, std::string p, lt::move_flags_t flags,
        std::function<void(lt::status_t, const std::string&, const lt::storage_error&)> handler) override {
        after_writes(storage,
                     [this, storage, p = std::move(p), flags, handler = std::move(handler)]() mutable {
                         inner_->async_move_storage(storage, std::move(p), flags, std::move(handler));
                     });
    }
    void async_release_files(lt::storage_index_t storage, std::function<void()> handler) override {
        after_writes(storage, [this, storage, handler = std::move(handler)]() mutable {
            inner_->async_release_files(storage, std::move(handler));
        });
    }
    // Checking files, like setting priorities below, goes straight through without waiting for
    // held or pending writes.
    void async_check_files(lt::storage_index_t storage, const lt::add_torrent_params* resume_data,
                           lt::aux::vector<std::string, lt::file_index_t> links,
                           std::function<void(lt::status_t, const lt::storage_error&)> handler) override {
        inner_->async_check_files(storage, resume_data, std::move(links), std::move(handler));
    }
    void async_stop_torrent(lt::storage_index_t storage, std::function<void()> handler) override {
        after_writes(storage, [this, storage, handler = std::move(handler)]() mutable {
            inner_->async_stop_torrent(storage, std::move(handler));
        });
    }
    void async_rename_file(lt::storage_index_t storage, lt::file_index_t index, std::string name,
                           std::function<void(const std::string&, lt::file_index_t, const lt::storage_error&)>
                               handler) override {
        after_writes(storage,
                     [this, storage, index, name = std::move(name), handler = std::move(handler)]() mutable {
                         inner_->async_rename_file(storage, index, std::move(name), std::move(handler));
                     });
    }
    void async_delete_files(lt::storage_index_t storage, lt::remove_flags_t options,
                            std::function<void(const lt::storage_error&)> handler) override {
        after_writes(storage, [this, storage, options, handler = std::move(handler)]() mutable {
            inner_->async_delete_files(storage, options, std::move(handler));
        });
    }
    void async_set_file_priority(
        lt::storage_index_t storage, lt::aux::vector<lt::download_priority_t, lt::file_index_t> prio,
        std::function<void(const lt::storage_error&,
                           lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
            handler) override {
        inner_->async_set_file_priority(storage, std::move(prio), std::move(handler));
    }
    void async_clear_piece(lt::storage_index_t storage, lt::piece_index_t index,
                           std::function<void(lt::piece_index_t)> handler) override {
        // Held blocks of the piece are handed to the inner back end before the clear, so none of
        // them is queued after it.
        write_now(storage, index);
        inner_->async_clear_piece(storage, index, std::move(handler));
    }

    void update_stats_counters(lt::counters& c) const override { inner_->update_stats_counters(c); }
    std::vector<lt::open_file_state> get_status(lt::storage_index_t storage) const override {
        return inner_->get_status(storage);
    }
    void abort(bool wait) override {
        // Cancelled timers still run their handler, later: it must not
        // reach this object any more.
        *alive_ = false;
        inner_->abort(wait);
    }
    void submit_jobs() override { inner_->submit_jobs(); }
    void settings_updated() override { inner_->settings_updated(); }

private:
    using PieceKey = std::pair<lt::storage_index_t, lt::piece_index_t>;

    // The blocks must start at 0, follow each other with no gap or overlap, and end at the piece's
    // size. Blocks at 0 and 16384, each 16384 long, cover a 32768-byte piece. A duplicate block at
    // 0 fails, since the second one starts at 0 while next is 16384.
    bool covers(lt::storage_index_t storage, lt::piece_index_t piece, std::vector<Block>& blocks) const {
        std::sort(blocks.begin(), blocks.end(),
                  [](const Block& a, const Block& b) { return a.request.start < b.request.start; });
        int next = 0;
        for (const auto& block : blocks) {
            if (block.request.start != next) return false;
            next += block.request.length;
        }
        return next == geometry_.at(storage).piece_size(piece);
    }

    void write_later(lt::storage_index_t storage, std::vector<Block> blocks) {
        // The timer is captured in its own handler so it lives until the wait ends. alive_ is
        // copied in so the handler can still test it after abort, even once this object is gone.
        auto timer = std::make_shared<boost::asio::steady_timer>(ios_, lag_);
        timer->async_wait([this, alive = alive_, timer, storage,
                           blocks = std::move(blocks)](const boost::system::error_code&) mutable {
            // The error code is ignored, so a cancelled wait still writes the blocks unless abort
            // has run.
            if (*alive) write(storage, std::move(blocks));
        });
    }

    void write_now(lt::storage_index_t storage, lt::piece_index_t piece) {
        if (auto it = held_.find({storage, piece}); it != held_.end()) {
            auto blocks = std::move(it->second);
            held_.erase(it);
            write(storage, std::move(blocks));
        }
    }

    void write(lt::storage_index_t storage, std::vector<Block> blocks) {
        for (auto& block : blocks) {
            // Each inner write runs the engine's handler first, then written, which lowers
            // in_flight_; after abort only the engine's handler runs.
            inner_->async_write(
                storage, block.request, block.bytes.data(), std::move(block.observer),
                [this, alive = alive_, storage,
                 handler = std::move(block.handler)](const lt::storage_error& e) {
                    handler(e);
                    if (*alive) written(storage);
                },
                block.flags);
        }
        inner_->submit_jobs();
    }

    void written(lt::storage_index_t storage) {
        // Only the last write in flight for a download releases its waiting jobs, in the order
        // they came. The list is moved out and erased before they run.
        if (--in_flight_[storage] > 0) return;
        auto waiting = std::move(waiting_[storage]);
        waiting_.erase(storage);
        for (auto& then : waiting) then();
        inner_->submit_jobs();
    }

    // Runs `then` once every write of the download given so far is in its
    // files; held blocks are written at once.
    void after_writes(lt::storage_index_t storage, std::function<void()> then) {
        // The pieces are gathered first, because write_now erases from held_, which would break
        // iterating over it.
        std::vector<lt::piece_index_t> pieces;
        for (const auto& [key, blocks] : held_) {
            if (key.first == storage) pieces.push_back(key.second);
        }
        for (const auto piece : pieces) write_now(storage, piece);
        // With nothing in flight the job runs at once; otherwise it queues until written brings
        // the count to zero.
        if (in_flight_[storage] == 0) {
            then();
            inner_->submit_jobs();
            return;
        }
        waiting_[storage].push_back(std::move(then));
    }

    lt::io_context& ios_;
    const std::chrono::milliseconds lag_;
    std::unique_ptr<lt::disk_interface> inner_;
    // Shared with every timer and write handler; abort sets it false so late handlers leave this
    // object alone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<lt::storage_index_t, Geometry> geometry_;
    // Blocks not yet handed to the inner back end, keyed by download and piece.
    std::map<PieceKey, std::vector<Block>> held_;
    // Blocks given to async_write whose inner write has not finished, the held ones included.
    std::map<lt::storage_index_t, int> in_flight_;
    std::map<lt::storage_index_t, std::vector<std::function<void()>>> waiting_;
};

}  // namespace

// Each session built with the returned constructor gets its own LaggingDiskIo with this same lag.
lt::disk_io_constructor_type lagging_disk_io(std::chrono::milliseconds lag) {
    return [lag](lt::io_context& ios, const lt::settings_interface& settings, lt::counters& counters) {
        return std::make_unique<LaggingDiskIo>(ios, settings, counters, lag);
    };
}

}  // namespace mervak::test
