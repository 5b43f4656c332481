// TorrentStatus: one download as a page sees it, built from the engine's
// statistics and the launcher's own entry for the download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/downloads/download_entry.h"

namespace mervak {

// The engine's state of a download, reduced to what a page is told.
enum class EngineState : std::uint8_t {
    Initialising,  // checking files already on disk, preparing to start
    Live,          // downloading, or finished and uploading
    Paused,
    Error,  // an error, or no usable state
};

// What is read from the engine for one download.
struct EngineStatistics {
    EngineState state = EngineState::Initialising;
    std::uint64_t total_bytes = 0;
    std::uint64_t progress_bytes = 0;
    std::uint64_t uploaded_bytes = 0;
    bool finished = false;
    std::string error;
    // Current speeds in MiB per second; only set while the download is live.
    std::optional<double> download_mbps;
    std::optional<double> upload_mbps;
};

struct TorrentStatus {
    std::size_t id = 0;
    std::string title;
    std::uint64_t download_id = 0;
    std::string state;
    bool finished = false;
    std::uint64_t progress_bytes = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t uploaded_bytes = 0;
    float percent = 0.0F;
    double download_mbps = 0.0;
    double upload_mbps = 0.0;
    std::optional<std::uint64_t> eta_seconds;
    std::optional<std::string> error;
    std::string folder;

    // The record as a JSON object with its keys in declared order; the
    // floating-point fields in their shortest exact form, non-finite as null.
    nlohmann::ordered_json serialize() const;

    bool operator==(const TorrentStatus&) const = default;
};

// The Turkish word a page shows for an engine state.
std::string state_word(EngineState state);

// Progress as a percentage with one decimal place, computed in the fixed
// steps every reader of the record relies on.
float percent_of(std::uint64_t progress_bytes, std::uint64_t total_bytes);

// Whole seconds until the download is complete at the given speed; none when
// it is complete or not moving.
std::optional<std::uint64_t> eta_seconds_for(std::uint64_t progress_bytes, std::uint64_t total_bytes,
                                             double download_mbps);

// The record of download `id` from its entry and the engine's statistics.
TorrentStatus build_status(std::size_t id, const DownloadEntry& entry, const EngineStatistics& stats);

}  // namespace mervak
