#include "webview/page_api.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "webview/assets.h"

namespace mervak::webview {

// Generated from webview/js/ by the asset step (EmbedAssets.cmake).
const EmbeddedAssetTable& page_script_assets();

std::string_view page_script(std::string_view file) {
    // Decompressed once; the texts live as long as the program.
    static const std::map<std::string, std::string, std::less<>> scripts = [] {
        std::map<std::string, std::string, std::less<>> all;
        const EmbeddedAssetTable& table = page_script_assets();
        for (const std::string& key : table.keys()) {
            all.emplace(key.substr(1), table.get(key).value_or(std::string()));
        }
        return all;
    }();
    const auto found = scripts.find(file);
    if (found == scripts.end()) {
        std::fprintf(stderr, "page script %.*s is not embedded\n", static_cast<int>(file.size()),
                     file.data());
        std::abort();
    }
    return found->second;
}

// Runs in the channel's own script world of the top frame, where the page's
// scripts cannot reach it or change what it reads (location included).
std::string_view channel_script() {
    return page_script("channel.js");
}

// The page world's half of the channel, and the page side of events.
std::string_view internals_script() {
    return page_script("internals.js");
}

std::string_view core_page_api_script() {
    return page_script("core_api.js");
}

}  // namespace mervak::webview
