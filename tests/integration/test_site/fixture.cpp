/*
 * Implements the SiteTest helpers. settings binds the site's URL to a fixed device id and name,
 * and client builds an API client from those settings. allow acts as a browser would: it loads the
 * authorisation page, copies its hidden fields into a form, posts it, and returns the allow page.
 * auth_attributes then pulls the code and the state out of that page. unescape_html is applied to
 * every value read from a page.
 */
#include "fixture.h"

#include <cstring>
#include <regex>

namespace mervak::test {

std::string unescape_html(std::string text) {
    // &amp; comes last so that "&amp;lt;" turns into "&lt;" and not "<". Decoding it first would
    // make new entities for the later passes.
    static const std::pair<const char*, const char*> entities[] = {
        {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities) {
        // Searching on from at+1 steps past the text just put in, so "&amp;amp;" becomes "&amp;"
        // rather than "&".
        for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
            text.replace(at, std::strlen(entity), plain);
        }
    }
    return text;
}

Settings SiteTest::settings() const {
    Settings s;
    s.server = site_.url();
    s.device_id = "cihaz-0001";
    s.device_name = "Deneme Bilgisayarı (Linux)";
    return s;
}

ApiClient SiteTest::client(ApiTimeouts timeouts) const {
    auto made = ApiClient::create(settings(), timeouts);
    EXPECT_TRUE(made) << made.error().debug();
    return std::move(made).value();
}

std::string SiteTest::allow(const PendingLogin& pending) {
    const auto address = authorize_url(settings(), pending);
    EXPECT_TRUE(address) << address.error().debug();
    // The authorisation address is absolute; cutting off the length of the site's URL leaves the
    // path and query the plain client sends.
    const auto page = web_.Get(address->substr(site_.url().size()).c_str());
    if (!page) {
        ADD_FAILURE() << "no answer for the authorisation page";
        return {};
    }
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Deneme Bilgisayarı (Linux)"), std::string::npos) << page->body;

    httplib::Params form;
    static const std::regex hidden(R"re(<input type="hidden" name="(\w+)" value="([^"]*)">)re");
    for (std::sregex_iterator it(page->body.begin(), page->body.end(), hidden), end; it != end; ++it) {
        // Hidden field values are escaped in the page, so they are unescaped before being posted
        // back.
        form.emplace((*it)[1], unescape_html((*it)[2]));
    }
    EXPECT_NE(page->body.find(R"(<form method="post" action="/uygulama/izin">)"), std::string::npos);
    const auto allowed = web_.Post("/uygulama/izin", form);
    if (!allowed) {
        ADD_FAILURE() << "no answer for the allow button";
        return {};
    }
    EXPECT_EQ(allowed->status, 200);
    return allowed->body;
}

std::pair<std::string, std::string> SiteTest::auth_attributes(const std::string& allow_page) {
    static const std::regex attributes(R"re(data-app-auth-code="([^"]*)" data-app-auth-state="([^"]*)")re");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(allow_page, m, attributes)) << allow_page;
    // If the search failed, the match groups are unmatched and both strings come back empty, next
    // to the recorded failure.
    return {unescape_html(m[1]), unescape_html(m[2])};
}

}  // namespace mervak::test
