#include "tests/support/game_files.h"

#include <fstream>
#include <iterator>
#include <random>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_info.hpp>

namespace mervak::test {
namespace {

// splitmix64: fast, and the same bytes for the same seed on every run.
class Bytes {
public:
    explicit Bytes(std::uint64_t seed) : state_(seed) {}

    void fill(char* out, std::size_t n) {
        for (std::size_t i = 0; i < n; i += 8) {
            std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            z ^= z >> 31;
            for (std::size_t j = 0; j < 8 && i + j < n; ++j) {
                out[i + j] = static_cast<char>(z >> (8 * j));
            }
        }
    }

private:
    std::uint64_t state_;
};

constexpr std::size_t kChunk = 1 << 20;

// A buffer of one chunk, or less for a smaller file: a game of many small
// files would otherwise map and fault in a whole chunk for each.
std::vector<char> chunk_for(std::uint64_t size) {
    return std::vector<char>(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size)));
}

// The file's bytes, chunk by chunk; each file has its own stream.
template <typename Sink>
void generate(std::uint64_t seed, std::size_t file_index, std::uint64_t size, Sink sink) {
    Bytes bytes(seed * 1000003ULL + file_index);
    std::vector<char> chunk = chunk_for(size);
    for (std::uint64_t done = 0; done < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - done));
        bytes.fill(chunk.data(), n);
        if (!sink(chunk.data(), n)) {
            return;
        }
        done += n;
    }
}

}  // namespace

Game make_game(const std::filesystem::path& save_path, const std::string& name,
               const std::vector<GameFile>& files, const std::string& tracker_url, std::uint64_t seed,
               int piece_size, const std::string& source) {
    Game game{save_path, name, files, {}, {}, seed};
    lt::file_storage storage;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto path = save_path / name / files[i].path;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        generate(seed, i, files[i].size, [&](const char* data, std::size_t n) {
            out.write(data, static_cast<std::streamsize>(n));
            return true;
        });
        storage.add_file(name.empty() ? files[i].path : name + "/" + files[i].path,
                         static_cast<std::int64_t>(files[i].size));
    }
    lt::create_torrent torrent(storage, piece_size, lt::create_torrent::v1_only);
    torrent.add_tracker(tracker_url);
    lt::set_piece_hashes(torrent, save_path.string());
    lt::entry entry = torrent.generate();
    entry["info"]["source"] = source;
    lt::bencode(std::back_inserter(game.torrent), entry);

    const lt::torrent_info info(lt::span<const char>(game.torrent), lt::from_span);
    const auto v1 = info.info_hashes().v1;
    game.info_hash.assign(v1.data(), v1.size());
    return game;
}

// Gives the games of every process info hashes of their own. Engines of
// other test programs on this machine announce the games they download by
// local peer discovery, and all peers share 127.0.0.1: an engine that keeps
// one peer per address would trade the seeder for another program's
// downloader of the same game, which has nothing to give, if their games had
// the same info hash. The files' bytes stay the same on every run.
const std::string& process_source() {
    static const std::string source = [] {
        std::random_device random;
        return "mervak-test " + std::to_string(random()) + "-" + std::to_string(random());
    }();
    return source;
}

bool game_matches(const Game& game, const std::filesystem::path& folder, std::string* why) {
    for (std::size_t i = 0; i < game.files.size(); ++i) {
        const auto path = folder / game.name / game.files[i].path;
        std::ifstream in(path, std::ios::binary);
        std::error_code ec;
        if (!in || std::filesystem::file_size(path, ec) != game.files[i].size) {
            if (why) *why = path.string() + ": missing or of another size";
            return false;
        }
        std::vector<char> got = chunk_for(game.files[i].size);
        bool same = true;
        generate(game.seed, i, game.files[i].size, [&](const char* data, std::size_t n) {
            in.read(got.data(), static_cast<std::streamsize>(n));
            same = in.gcount() == static_cast<std::streamsize>(n) && std::equal(data, data + n, got.data());
            return same;
        });
        if (!same) {
            if (why) *why = path.string() + ": bytes differ";
            return false;
        }
    }
    return true;
}

}  // namespace mervak::test
