// The site's downloads: generated games whose files are written to a folder,
// described by .torrent files that announce to the site's tracker and seeded
// from 127.0.0.1, plus downloads of other kinds that only have a record.
// A game's files are the same on every run; its info hash belongs to one
// site instance (see catalogue.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/game_files.h"
#include "tests/support/seeder.h"
#include "tests/support/tracker.h"

namespace mervak::test {

struct SiteGame {
    std::uint64_t id = 0;  // the download's id on the server
    std::string slug;      // its game's page is "/oyun/<slug>"
    std::string title;     // the game's name (the record's "game")
    std::string label;     // the record's "label"
    std::string kind = "torrent";
    std::vector<GameFile> files;  // the generated files of a "torrent" download
    std::string url;              // where a download of another kind is fetched from
    // A torrent of the one file alone, without a folder of the game around it.
    bool single_file = false;
};

inline constexpr std::uint64_t kDefaultGameBytes = 4 * 1024 * 1024;

// Two torrent games of about `game_bytes` each, in several files, and one
// download of another kind; `more_torrents` (at most 3) torrent games more,
// with the ids 4, 5 and 6.
std::vector<SiteGame> default_games(std::uint64_t game_bytes = kDefaultGameBytes,
                                    std::size_t more_torrents = 0);

class Catalogue {
public:
    // Writes every torrent game's files under `folder` and seeds them; returns
    // once the tracker knows every seed.
    Catalogue(std::vector<SiteGame> games, const std::filesystem::path& folder);

    const std::vector<SiteGame>& games() const { return games_; }
    const SiteGame* find(std::uint64_t id) const;
    // The downloads of one game's page, in catalogue order.
    std::vector<const SiteGame*> of_slug(std::string_view slug) const;
    // The generated files and .torrent of a torrent download.
    const Game* files(std::uint64_t id) const;
    // The Download record of the API.
    nlohmann::json record(const SiteGame& game) const;

    Tracker& tracker() { return tracker_; }
    Seeder& seeder() { return seeder_; }

private:
    std::vector<SiteGame> games_;
    Tracker tracker_;
    Seeder seeder_;
    std::map<std::uint64_t, Game> generated_;
};

}  // namespace mervak::test
