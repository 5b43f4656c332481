/*
 * Describes the test site's downloads and makes real files for its torrent ones. default_games
 * builds the list: two torrent downloads, a direct download sharing the slug of the second, and up
 * to three more torrents. The Catalogue constructor generates each torrent download's files with
 * make_game, announced to tracker_, has seeder_ seed them, and keeps them in generated_ by
 * download id. find, of_slug, files and record then answer the site's lookups from games_ and
 * generated_, with sizes shown in whole MiB rounded up.
 */
#include "tests/support/site/catalogue.h"

#include <algorithm>
#include <iterator>

#include "tests/support/site/secrets.h"

namespace mervak::test {
namespace {

// Several files of different sizes in sub-folders, as a game has: most of the
// bytes in one file, the rest in smaller ones.
std::vector<GameFile> game_files(std::uint64_t total) {
    // For total 1,000,000: data 250,000, notes min(1234, 62,500) = 1234, oyun.bin 748,766; for
    // total 100: 25, 6 and 69. data + notes never exceeds total, so the subtraction cannot wrap.
    const std::uint64_t data = total / 4;
    const std::uint64_t notes = std::min<std::uint64_t>(1234, total / 16);
    return {{"oyun.bin", total - data - notes}, {"veri/harita.dat", data}, {"belgeler/oku beni.txt", notes}};
}

std::uint64_t total_bytes(const std::vector<GameFile>& files) {
    std::uint64_t total = 0;
    for (const auto& f : files) total += f.size;
    return total;
}

}  // namespace

std::vector<SiteGame> default_games(std::uint64_t game_bytes, std::size_t more_torrents) {
    std::vector<SiteGame> games = {
        {1,
         "kale-savasi-donus",
         "Kale Savaşı: Dönüş",
         "Kale Savaşı: Dönüş (Linux)",
         "torrent",
         game_files(game_bytes),
         {}},
        {2, "yildiz-yolu", "Yıldız Yolu", "Yıldız Yolu (Linux)", "torrent", game_files(game_bytes), {}},
        {3,
         "yildiz-yolu",
         "Yıldız Yolu",
         "Yıldız Yolu kurulum dosyası",
         "direct",
         {},
         "https://indirme.mervak.test/yildiz-yolu/kurulum.zip"},
    };
    // Each extra takes the next id: 4, 5, then 6.
    const std::pair<const char*, const char*> more[] = {
        {"gece-treni", "Gece Treni"}, {"sis-adasi", "Sis Adası"}, {"demir-vadi", "Demir Vadi"}};
    // more_torrents above 3 still adds only the three listed here.
    for (std::size_t i = 0; i < std::min<std::size_t>(more_torrents, std::size(more)); ++i) {
        const auto& [slug, title] = more[i];
        games.push_back(
            {4 + i, slug, title, std::string(title) + " (Linux)", "torrent", game_files(game_bytes), {}});
    }
    return games;
}

Catalogue::Catalogue(std::vector<SiteGame> games, const std::filesystem::path& folder)
    : games_(std::move(games)) {
    // Games of this site alone: another site of the same catalogue, even in
    // this process, gives them other info hashes.
    const std::string source = "mervak-test-site " + lower_hex(random_bytes(16));
    for (const auto& game : games_) {
        if (game.kind != "torrent") continue;
        // The download's id seeds the bytes: the same catalogue gives the same
        // files on every run.
        const std::string name = game.slug + "-" + std::to_string(game.id);
        // A single-file game is made in a folder of its own named after the download with an empty
        // name; any other goes under `folder` itself with that name.
        auto made =
            game.single_file
                ? make_game(folder / name, "", game.files, tracker_.announce_url(), game.id, 0, source)
                : make_game(folder, name, game.files, tracker_.announce_url(), game.id, 0, source);
        // seed blocks until the tracker answers and throws after 60 s, so a game reaches
        // generated_ only once it has been announced.
        seeder_.seed(made);
        generated_.emplace(game.id, std::move(made));
    }
}

// Linear search; the first download with the id, or nullptr when there is none.
const SiteGame* Catalogue::find(std::uint64_t id) const {
    for (const auto& game : games_) {
        if (game.id == id) return &game;
    }
    return nullptr;
}

// The direct and torrent downloads of one game share a slug, so "yildiz-yolu" yields two entries.
std::vector<const SiteGame*> Catalogue::of_slug(std::string_view slug) const {
    std::vector<const SiteGame*> out;
    for (const auto& game : games_) {
        if (game.slug == slug) out.push_back(&game);
    }
    return out;
}

// Only torrent downloads have generated files; a direct download or an unknown id gives nullptr.
const Game* Catalogue::files(std::uint64_t id) const {
    const auto it = generated_.find(id);
    return it == generated_.end() ? nullptr : &it->second;
}

nlohmann::json Catalogue::record(const SiteGame& game) const {
    // size_mb is rounded up: 1,000,000 bytes gives (1,000,000 + 1,048,575) / 1,048,576 = 1, and no
    // files give 0.
    constexpr std::uint64_t mib = 1024 * 1024;
    nlohmann::json r = {{"id", game.id},
                        {"kind", game.kind},
                        {"label", game.label},
                        {"platform", "linux"},
                        {"size_mb", (total_bytes(game.files) + mib - 1) / mib},
                        {"version", "1.0.0"},
                        {"game", game.title},
                        {"game_slug", game.slug}};
    // Only a download with a URL, the direct one in default_games, gets the "url" key.
    if (!game.url.empty()) {
        r["url"] = game.url;
    }
    return r;
}

}  // namespace mervak::test
