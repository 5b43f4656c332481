// A test site on a free port with small games, the launcher's API client
// bound to it, and a plain HTTP client for its pages and control paths.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/api/api_client.h"
#include "core/signin/auth.h"
#include "tests/support/core_error_print.h"
#include "tests/support/site/test_site.h"

namespace mervak::test {

inline TestSiteOptions small_site() {
    TestSiteOptions options;
    options.port = 0;
    options.games = default_games(256 * 1024);
    return options;
}

// Undoes the site's HTML escaping of attribute values.
std::string unescape_html(std::string text);

class SiteTest : public ::testing::Test {
protected:
    ApiClient client(ApiTimeouts timeouts = {}) const;
    Settings settings() const;

    // What a browser does with the authorisation address of `pending`: loads
    // the page, sends its form with the allow button, and reads the allow
    // page. Returns the allow page.
    std::string allow(const PendingLogin& pending);
    // The code and the state that the allow page carries in its attributes.
    static std::pair<std::string, std::string> auth_attributes(const std::string& allow_page);

    TestSite site_{small_site()};
    ApiClient api_ = client();
    httplib::Client web_{"127.0.0.1", site_.port()};
};

}  // namespace mervak::test
