/*
 * Turns the launcher's entry for a download and the engine's statistics into the record a page
 * sees, and writes that record out as JSON. build_status derives the shown fields through
 * state_word, percent_of and eta_seconds_for; eta_seconds_for converts the speed with
 * bytes_per_second. serialize maps the floating-point fields through float_json and double_json,
 * so non-finite values become null.
 */
#include "core/downloads/torrent_status.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/base/utf8.h"

namespace mervak {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Bytes per second from MiB per second: the fraction dropped, NaN and
// negative speeds as 0, speeds beyond the range as the largest value.
std::uint64_t bytes_per_second(double mbps) {
    // NaN survives the multiplication and a negative speed stays negative, so both are caught by
    // the one test below. For example, 1.5 MiB/s gives 1572864 bytes.
    const double bytes = mbps * kMiB;
    if (std::isnan(bytes) || bytes <= 0.0) {
        return 0;
    }
    // 2^64 is exactly representable; anything at or above it saturates.
    if (bytes >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    // The conversion truncates, so 0.9 bytes per second becomes 0.
    return static_cast<std::uint64_t>(bytes);
}

// A 32-bit value as the double that prints as its own shortest form, so that
// 33.3F is written 33.3 and not 33.29999923706055. Read back with
// from_chars: strtod would follow the process locale, and a decimal comma
// would cut "33.3" to 33.
nlohmann::ordered_json float_json(float value) {
    if (!std::isfinite(value)) {
        return nullptr;
    }
    char buf[64];
    // to_chars on a float writes the shortest digits that read back as the same float. Reading
    // those digits as a double gives the double nearest that decimal.
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    double shortest = 0.0;
    std::from_chars(buf, end, shortest);
    return shortest;
}

nlohmann::ordered_json double_json(double value) {
    if (!std::isfinite(value)) {
        return nullptr;
    }
    return value;
}

}  // namespace

std::string state_word(EngineState state) {
    switch (state) {
        case EngineState::Initialising:
            return "hazırlanıyor";
        case EngineState::Live:
            return "indiriliyor";
        case EngineState::Paused:
            return "duraklatıldı";
        case EngineState::Error:
            return "hata";
    }
    // Reached only when the value matches no enumerator.
    return "hata";
}

float percent_of(std::uint64_t progress_bytes, std::uint64_t total_bytes) {
    if (total_bytes == 0) {
        return 0.0F;
    }
    // Worked example: 1 of 3 bytes gives 33.333…, times 10 is 333.33 as a float, which rounds to
    // 333, and 333 / 10 gives 33.3F.
    const double ratio = static_cast<double>(progress_bytes) / static_cast<double>(total_bytes) * 100.0;
    const float tenths = static_cast<float>(ratio) * 10.0F;
    return std::round(tenths) / 10.0F;
}

std::optional<std::uint64_t> eta_seconds_for(std::uint64_t progress_bytes, std::uint64_t total_bytes,
                                             double download_mbps) {
    const std::uint64_t speed = bytes_per_second(download_mbps);
    // A total of 0 is caught here too, since any progress is at least 0.
    if (progress_bytes >= total_bytes || speed == 0) {
        return std::nullopt;
    }
    // Integer division drops the fraction. For example, 3000000 bytes left at 1 MiB/s (1048576
    // bytes) gives 2 seconds.
    return (total_bytes - progress_bytes) / speed;
}

TorrentStatus build_status(std::size_t id, const DownloadEntry& entry, const EngineStatistics& stats) {
    TorrentStatus status;
    status.id = id;
    status.title = entry.title;
    status.download_id = entry.download_id;
    status.state = state_word(stats.state);
    status.finished = stats.finished;
    status.progress_bytes = stats.progress_bytes;
    status.total_bytes = stats.total_bytes;
    status.uploaded_bytes = stats.uploaded_bytes;
    status.percent = percent_of(stats.progress_bytes, stats.total_bytes);
    // Outside Live both speeds stay 0.0. The ETA below is then always none, because a zero speed
    // yields no estimate.
    if (stats.state == EngineState::Live) {
        status.download_mbps = stats.download_mbps.value_or(0.0);
        status.upload_mbps = stats.upload_mbps.value_or(0.0);
    }
    status.eta_seconds = eta_seconds_for(stats.progress_bytes, stats.total_bytes, status.download_mbps);
    // An error text that comes with any other state is not passed on.
    if (stats.state == EngineState::Error) {
        status.error = stats.error;
    }
    status.folder = utf8::lossy(entry.folder.native());
    return status;
}

nlohmann::ordered_json TorrentStatus::serialize() const {
    nlohmann::ordered_json out;
    out["id"] = id;
    out["title"] = title;
    out["download_id"] = download_id;
    out["state"] = state;
    out["finished"] = finished;
    out["progress_bytes"] = progress_bytes;
    out["total_bytes"] = total_bytes;
    out["uploaded_bytes"] = uploaded_bytes;
    out["percent"] = float_json(percent);
    out["download_mbps"] = double_json(download_mbps);
    out["upload_mbps"] = double_json(upload_mbps);
    // An absent ETA or error is written as an explicit null, so the key is always present.
    out["eta_seconds"] = eta_seconds ? nlohmann::ordered_json(*eta_seconds) : nlohmann::ordered_json(nullptr);
    out["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
    out["folder"] = folder;
    return out;
}

}  // namespace mervak
