// The site's pages, the authorisation and allow pages, and the address that
// turns a web ticket into a web session.
#include <httplib.h>

#include "tests/support/site/pages.h"
#include "tests/support/site/test_site.h"

namespace mervak::test {
namespace {

void html_answer(httplib::Response& response, int status, const std::string& html) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(html, "text/html; charset=utf-8");
}

bool lower_hex64(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

void open_web_session(httplib::Response& response, const std::string& session) {
    response.set_header("Set-Cookie", "mervak_oturum=" + session + "; Path=/; HttpOnly; SameSite=Lax");
}

// Only a path of this site: a return address elsewhere would make the ticket
// address an open redirect.
std::string local_path(const std::string& next) {
    const bool local =
        !next.empty() && next[0] == '/' && next.rfind("//", 0) != 0 && next.rfind("/\\", 0) != 0;
    return local ? next : "/";
}

}  // namespace

void TestSite::serve_page(const httplib::Request& request, httplib::Response& response) {
    const std::string& path = request.path;
    const SiteUser* user = web_user(request);
    const auto param = [&](const char* key) { return request.get_param_value(key); };

    if (path == "/uygulama/izin" && request.method == "POST") {
        // The allow button of the authorisation page.
        if (!lower_hex64(param("durum")) || !lower_hex64(param("dogrulama"))) {
            html_answer(response, 400, pages::message("Geçersiz istek", "Yetkilendirme isteği geçersiz."));
            return;
        }
        const auto code = accounts_.issue_code(param("durum"), param("dogrulama"));
        html_answer(response, 200, pages::allowed(code, param("durum"), user));
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        html_answer(response, 405, pages::message("Desteklenmiyor", "Bu istek yöntemi desteklenmiyor."));
        return;
    }
    if (path == "/") {
        html_answer(response, 200, pages::home(*catalogue_, user));
    } else if (path.rfind("/oyun/", 0) == 0 && !catalogue_->of_slug(path.substr(6)).empty()) {
        html_answer(response, 200, pages::game(catalogue_->of_slug(path.substr(6)), user));
    } else if (path == "/kitaplik") {
        html_answer(response, 200, pages::library(user));
    } else if (path == "/giris") {
        html_answer(response, 200, pages::sign_in(user));
    } else if (path == "/kayit") {
        html_answer(response, 200, pages::sign_up(user));
    } else if (path == "/uygulama/yetkilendir") {
        const pages::AuthorisationRequest authorisation{param("durum"), param("dogrulama"), param("cihaz"),
                                                        param("cihaz_id"), param("surum")};
        if (!lower_hex64(authorisation.state) || !lower_hex64(authorisation.challenge)) {
            html_answer(response, 400, pages::message("Geçersiz istek", "Yetkilendirme isteği geçersiz."));
            return;
        }
        if (user == nullptr) {
            // The real site shows this page to a user signed in on the site,
            // after its own sign-in form where needed; this site has no such
            // form and signs the browser in here, so that the pages after
            // "İzin ver" name the user as the real site's do.
            open_web_session(response, accounts_.open_web_session());
        }
        html_answer(response, 200, pages::authorise(authorisation, accounts_.user()));
    } else if (path == "/oturum") {
        const auto session = accounts_.redeem_ticket(param("bilet"));
        if (!session) {
            html_answer(response, 403,
                        pages::message("Oturum açılamadı", "Oturum bileti geçersiz ya da süresi dolmuş."));
            return;
        }
        open_web_session(response, *session);
        response.set_redirect(local_path(param("sonra")), 302);
    } else {
        html_answer(response, 404, pages::message("Sayfa bulunamadı", "Aradığın sayfa burada yok."));
    }
}

}  // namespace mervak::test
