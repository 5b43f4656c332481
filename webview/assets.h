// Embedded assets: files of a folder, brotli-compressed when the program is
// built (CMake: mervak_embed_assets, webview/EmbedAssets.cmake),
// served by the shell on its own asset origin and decompressed on look-up.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervak::webview {

// The scheme and host of the asset origin: pages of the embedded assets live
// at "mervak-asset://localhost/<path>".
inline constexpr std::string_view kAssetScheme = "mervak-asset";
inline constexpr std::string_view kAssetHost = "localhost";

// One file: its key is its path from the folder's root with a leading "/"
// ("/index.html"); the bytes are the brotli stream.
struct EmbeddedAsset {
    std::string_view key;
    const unsigned char* brotli = nullptr;
    std::size_t brotli_size = 0;
    std::size_t size = 0;  // decompressed
};

struct ServedAsset {
    std::string key;        // the key that answered (after the fallbacks)
    std::string bytes;      // decompressed
    std::string mime_type;  // from the key's extension
};

// A read-only table of assets; copying it copies the index, not the bytes
// (they are constants of the program).
class EmbeddedAssetTable {
public:
    EmbeddedAssetTable() = default;
    explicit EmbeddedAssetTable(std::vector<EmbeddedAsset> assets);

    std::size_t size() const { return assets_.size(); }
    std::vector<std::string> keys() const;

    // The decompressed bytes of one key, exactly as stored.
    std::optional<std::string> get(std::string_view key) const;

    // The asset for a request path: the path, the path + ".html", the path +
    // "/index.html", then "/index.html".
    std::optional<ServedAsset> serve(std::string_view path) const;

private:
    const EmbeddedAsset* find(std::string_view key) const;

    std::vector<EmbeddedAsset> assets_;  // sorted by key
};

// The asset address of a path relative to the asset root.
std::string asset_url(std::string_view path);

}  // namespace mervak::webview
