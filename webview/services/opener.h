// Opener: hands addresses and files to the programs the user has chosen for
// them. Addresses and paths a page asks for pass only through an explicit
// scope; with an empty scope nothing is opened.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "webview/app.h"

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

// The opener service. Commands under "opener:":
//   open_url     {url}: the address with its default program, if `scope`
//                permits it
//   open_path    {path}: the file with its default program, if `scope`
//                permits it
//   reveal_item  {path}: the file or folder shown in the file manager
// Each answers null, or rejects with the failure's text.
Service opener_service(OpenerScope scope = {});

// The service's own page script: a click listener that hands links meant
// for another window (target "_blank", or Ctrl or Shift held) of the web,
// mail and telephone schemes to open_url instead of the page.
std::string_view opener_page_script();

}  // namespace mervak::webview
