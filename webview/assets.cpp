/*
 * Holds the program's brotli-compressed files in a table sorted by key, finds them by binary
 * search, and decompresses one on each get. serve turns a request path into a short list of
 * candidate keys and returns the first that decompresses, together with a MIME type taken from
 * that key's extension. The constructor's sort is what find's lower_bound relies on. asset_url
 * builds the matching address on the asset origin.
 */
#include "webview/assets.h"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace mervak::webview {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kMimeTypes{{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
}};

// The extension is taken from the last dot only when no slash follows it, and ASCII letters are
// lowercased. For example, "/LOGO.PNG" gives image/png, "/v1.2/app" gives
// application/octet-stream, and so does any unlisted extension.
std::string mime_type_of(std::string_view key) {
    const auto dot = key.rfind('.');
    if (dot != std::string_view::npos && key.find('/', dot) == std::string_view::npos) {
        std::string ext(key.substr(dot));
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        for (const auto& [suffix, type] : kMimeTypes) {
            if (ext == suffix) {
                return std::string(type);
            }
        }
    }
    return "application/octet-stream";
}

}  // namespace

EmbeddedAssetTable::EmbeddedAssetTable(std::vector<EmbeddedAsset> assets) : assets_(std::move(assets)) {
    // The sort is what lets find use lower_bound. With duplicate keys, which entry is found is
    // unspecified, since std::sort is not stable.
    std::sort(assets_.begin(), assets_.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
}

std::vector<std::string> EmbeddedAssetTable::keys() const {
    std::vector<std::string> out;
    for (const auto& a : assets_) {
        out.emplace_back(a.key);
    }
    return out;
}

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view key) const {
    auto it = std::lower_bound(assets_.begin(), assets_.end(), key,
                               [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
    return it != assets_.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string> EmbeddedAssetTable::get(std::string_view key) const {
    const EmbeddedAsset* asset = find(key);
    if (asset == nullptr) {
        return std::nullopt;
    }
    // The buffer is sized to the recorded length. A decode that fails, needs more room, or yields
    // a different length gives nothing rather than partial data.
    std::string out(asset->size, '\0');
    std::size_t decoded = out.size();
    const auto result = BrotliDecoderDecompress(asset->brotli_size, asset->brotli, &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset->size) {
        return std::nullopt;
    }
    return out;
}

std::optional<ServedAsset> EmbeddedAssetTable::serve(std::string_view path) const {
    std::string base(path);
    // "docs" becomes "/docs".
    if (base.empty() || base.front() != '/') {
        base.insert(base.begin(), '/');
    }
    // A trailing slash is dropped except on the root. For example, "/docs/" yields the candidates
    // "/docs/", "/docs.html", "/docs/index.html" and then "/index.html".
    const std::string trimmed =
        base.size() > 1 && base.back() == '/' ? base.substr(0, base.size() - 1) : base;
    const std::string candidates[] = {
        base,
        trimmed + ".html",
        trimmed == "/" ? "/index.html" : trimmed + "/index.html",
        "/index.html",
    };
    // A candidate that is missing or fails to decompress falls through to the next, and the key
    // that answered is reported.
    for (const auto& key : candidates) {
        if (auto bytes = get(key)) {
            return ServedAsset{key, std::move(*bytes), mime_type_of(key)};
        }
    }
    return std::nullopt;
}

std::string asset_url(std::string_view path) {
    std::string url = std::string(kAssetScheme) + "://" + std::string(kAssetHost);
    if (path.empty() || path.front() != '/') {
        url += '/';
    }
    url += path;
    return url;
}

}  // namespace mervak::webview
