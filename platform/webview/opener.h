// Opener: hands addresses and files to the programs the user has chosen for
// them. Addresses and paths a page asks for pass only through an explicit
// scope; with an empty scope nothing is opened.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mervak::webview {

// Patterns of what may be opened ('*' stands for any run of characters,
// '?' for one). A denied match wins over an allowed one.
struct OpenerScope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;

    bool permits(const std::string& text) const;
};

// Each returns nothing on success, else the failure's text.
std::optional<std::string> open_url(const std::string& url, const OpenerScope& scope);
std::optional<std::string> open_path(const std::filesystem::path& path, const OpenerScope& scope);

}  // namespace mervak::webview
