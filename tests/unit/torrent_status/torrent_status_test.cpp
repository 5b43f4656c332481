#include "core/downloads/torrent_status.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace mervak {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

const DownloadEntry kEntry{"Kale Savaşı", "/oyunlar/Kale Savaşı", 42, {}};

TEST(PercentOf, RoundsToOneDecimalInThirtyTwoBitSteps) {
    struct Row {
        std::uint64_t progress;
        std::uint64_t total;
        float percent;
        const char* json;
    };
    const Row rows[] = {
        {1, 3, 33.3F, "33.3"},
        {2, 3, 66.7F, "66.7"},
        {999, 1000, 99.9F, "99.9"},
        {9995, 10000, 100.0F, "100.0"},
        {1, 2000, 0.1F, "0.1"},
        {0, 0, 0.0F, "0.0"},
        {5, 0, 0.0F, "0.0"},
        {0, 10, 0.0F, "0.0"},
        {536870912, 536870912, 100.0F, "100.0"},
        {1, 1000, 0.1F, "0.1"},
        {1, 10000, 0.0F, "0.0"},
        {5, 10000, 0.1F, "0.1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.progress) + " of " + std::to_string(row.total));
        EXPECT_EQ(percent_of(row.progress, row.total), row.percent);
        EngineStatistics stats;
        stats.progress_bytes = row.progress;
        stats.total_bytes = row.total;
        EXPECT_EQ(build_status(1, kEntry, stats).serialize()["percent"].dump(), row.json);
    }
}

TEST(BuildStatus, SpeedsAndRemainingTimeByState) {
    struct Row {
        const char* name;
        EngineState state;
        std::uint64_t progress;
        std::uint64_t total;
        double download_mbps;
        double upload_mbps;
        const char* word;
        double expected_download;
        double expected_upload;
        std::optional<std::uint64_t> eta;
    };
    const Row rows[] = {
        {"1.5 MiB/s with 3145728 to go", EngineState::Live, 0, 3145728, 1.5, 0.0, "indiriliyor", 1.5, 0.0, 2},
        {"1.5 MiB/s with 3145729 to go", EngineState::Live, 1, 3145730, 1.5, 0.0, "indiriliyor", 1.5, 0.0, 2},
        {"faster than what is left", EngineState::Live, 10, 20, 1.0, 0.0, "indiriliyor", 1.0, 0.0, 0},
        {"slower than a byte a second", EngineState::Live, 0, 100, 0.5 / kMiB, 0.0, "indiriliyor", 0.5 / kMiB,
         0.0, std::nullopt},
        {"standing still", EngineState::Live, 0, 100, 0.0, 0.0, "indiriliyor", 0.0, 0.0, std::nullopt},
        {"finished and uploading", EngineState::Live, 100, 100, 0.0, 0.25, "indiriliyor", 0.0, 0.25,
         std::nullopt},
        {"paused", EngineState::Paused, 0, 100, 3.0, 2.0, "duraklatıldı", 0.0, 0.0, std::nullopt},
        {"initialising", EngineState::Initialising, 0, 100, 3.0, 2.0, "hazırlanıyor", 0.0, 0.0, std::nullopt},
        {"in error", EngineState::Error, 0, 100, 3.0, 2.0, "hata", 0.0, 0.0, std::nullopt},
        {"beyond every byte count", EngineState::Live, 0, 100, std::numeric_limits<double>::infinity(), 0.0,
         "indiriliyor", std::numeric_limits<double>::infinity(), 0.0, 0},
        {"speed not a number", EngineState::Live, 0, 100, std::nan(""), 0.0, "indiriliyor", std::nan(""), 0.0,
         std::nullopt},
        {"negative speed", EngineState::Live, 0, 100, -2.0, 0.0, "indiriliyor", -2.0, 0.0, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineStatistics stats;
        stats.state = row.state;
        stats.progress_bytes = row.progress;
        stats.total_bytes = row.total;
        if (row.state == EngineState::Live) {
            stats.download_mbps = row.download_mbps;
            stats.upload_mbps = row.upload_mbps;
        }
        const auto status = build_status(7, kEntry, stats);
        EXPECT_EQ(status.state, row.word);
        if (std::isnan(row.expected_download)) {
            EXPECT_TRUE(std::isnan(status.download_mbps));
        } else {
            EXPECT_EQ(status.download_mbps, row.expected_download);
        }
        EXPECT_EQ(status.upload_mbps, row.expected_upload);
        EXPECT_EQ(status.eta_seconds, row.eta);
    }
}

TEST(BuildStatus, CopiesTheEntryAndTheEngineFlags) {
    EngineStatistics stats;
    stats.state = EngineState::Paused;
    stats.progress_bytes = 100;
    stats.total_bytes = 100;
    stats.uploaded_bytes = 77;
    stats.finished = true;
    stats.error = "kalıntı";
    const auto status = build_status(9, kEntry, stats);
    EXPECT_EQ(status.id, 9U);
    EXPECT_EQ(status.title, "Kale Savaşı");
    EXPECT_EQ(status.download_id, 42U);
    EXPECT_EQ(status.state, "duraklatıldı");
    EXPECT_TRUE(status.finished);
    EXPECT_EQ(status.uploaded_bytes, 77U);
    EXPECT_EQ(status.percent, 100.0F);
    // Only a download in error carries the engine's text.
    EXPECT_EQ(status.error, std::nullopt);
    EXPECT_EQ(status.folder, "/oyunlar/Kale Savaşı");

    stats.state = EngineState::Error;
    stats.error = "Is a directory";
    EXPECT_EQ(build_status(9, kEntry, stats).error, "Is a directory");
}

TEST(BuildStatus, FolderBytesThatAreNotUtf8BecomeReplacementCharacters) {
    const DownloadEntry entry{"x", std::filesystem::path("/oyunlar/Ka\xffle/\xc3"), 1, {}};
    EXPECT_EQ(build_status(1, entry, {}).folder, "/oyunlar/Ka\uFFFDle/\uFFFD");
}

TEST(TorrentStatusSerialize, WritesEveryKeyInOrder) {
    TorrentStatus status;
    status.id = 3;
    status.title = "Kale \"Savaşı\"";
    status.download_id = 18446744073709551615ULL;
    status.state = "indiriliyor";
    status.finished = false;
    status.progress_bytes = 1;
    status.total_bytes = 3;
    status.uploaded_bytes = 0;
    status.percent = 33.3F;
    status.download_mbps = 1.5;
    status.upload_mbps = 0.0;
    status.eta_seconds = 2;
    status.folder = "/oyunlar/Kale Savaşı";
    EXPECT_EQ(status.serialize().dump(),
              R"({"id":3,"title":"Kale \"Savaşı\"","download_id":18446744073709551615,"state":"indiriliyor",)"
              R"("finished":false,"progress_bytes":1,"total_bytes":3,"uploaded_bytes":0,"percent":33.3,)"
              R"("download_mbps":1.5,"upload_mbps":0.0,"eta_seconds":2,"error":null,)"
              R"("folder":"/oyunlar/Kale Savaşı"})");

    status.state = "hata";
    status.eta_seconds.reset();
    status.error = "Permission denied";
    const auto json = status.serialize();
    EXPECT_TRUE(json["eta_seconds"].is_null());
    EXPECT_EQ(json["error"], "Permission denied");
}

TEST(TorrentStatusSerialize, FloatsInShortestFormAndNonFiniteAsNull) {
    struct Row {
        float percent;
        double speed;
        const char* percent_json;
        const char* speed_json;
    };
    const Row rows[] = {
        {66.7F, 0.1, "66.7", "0.1"},
        {100.0F, 100.0, "100.0", "100.0"},
        {0.0F, 0.0, "0.0", "0.0"},
        {12.5F, 1.0 / 3.0, "12.5", "0.3333333333333333"},
        {std::nanf(""), std::nan(""), "null", "null"},
        {std::numeric_limits<float>::infinity(), -std::numeric_limits<double>::infinity(), "null", "null"},
    };
    for (const auto& row : rows) {
        TorrentStatus status;
        status.percent = row.percent;
        status.download_mbps = row.speed;
        status.upload_mbps = row.speed;
        const auto json = status.serialize();
        EXPECT_EQ(json["percent"].dump(), row.percent_json);
        EXPECT_EQ(json["download_mbps"].dump(), row.speed_json);
        EXPECT_EQ(json["upload_mbps"].dump(), row.speed_json);
    }
}

}  // namespace
}  // namespace mervak
