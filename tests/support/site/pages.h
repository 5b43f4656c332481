// The site's HTML pages: ordinary pages that carry the attributes and paths
// the launcher's bridge script looks for, listen to the launcher's events as
// a real site's scripts do, and report their load event to "/_test/loaded"
// so that benchmarks can time page loads.
#pragma once

#include <string>
#include <vector>

#include "tests/support/site/accounts.h"
#include "tests/support/site/catalogue.h"

namespace mervak::test::pages {

// `web_user` is the user of the page's web session, or none.
std::string home(const Catalogue& catalogue, const SiteUser* web_user);
std::string game(const std::vector<const SiteGame*>& downloads, const SiteUser* web_user);
std::string library(const SiteUser* web_user);
// The browser's own sign-in and sign-up pages ("/giris", "/kayit").
std::string sign_in(const SiteUser* web_user);
std::string sign_up(const SiteUser* web_user);

struct AuthorisationRequest {
    std::string state;      // "durum"
    std::string challenge;  // "dogrulama"
    std::string device;     // "cihaz"
    std::string device_id;  // "cihaz_id"
    std::string version;    // "surum"
};

// The authorisation page: names the device and asks for permission; its
// button posts the request to "/uygulama/izin".
std::string authorise(const AuthorisationRequest& request, const SiteUser& user);
// The allow page: the code and the state for the launcher, as attributes and
// as a mervak:// link.
std::string allowed(const std::string& code, const std::string& state, const SiteUser* web_user);
// A page with a heading and one line of text (errors, "not found").
std::string message(const std::string& heading, const std::string& text);

}  // namespace mervak::test::pages
