#include "tests/support/site/pages.h"

#include <algorithm>

#include <fmt/format.h>

namespace mervak::test::pages {
namespace {

std::string escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Reports the page's load event with the page's own clock, for benchmarks,
// and the length of the window's history, for tests of navigations that
// must leave no entry behind.
constexpr const char* kLoadReport =
    R"(<script>addEventListener("load",function(){try{fetch("/_test/loaded?path="+)"
    R"(encodeURIComponent(location.pathname+location.search)+"&ms="+performance.now()+)"
    R"("&history="+history.length,)"
    R"({cache:"no-store",keepalive:true}).catch(function(){});}catch(e){}});</script>)";

// What a real site's own scripts do with the launcher's events: a notice
// as a toast (in the error style for an error), the sign-in address opened,
// the library opened, and the count of the launcher's downloads shown again
// when its list changed. In the head, so that the page listens as early as
// it can: the launcher sends an event once, to the pages listening then.
// A notice that comes once the page has begun to leave (the launcher tells
// the page to go to the sign-in, then why) would vanish with it: it is
// kept in the window's sessionStorage and shown by the next page of the
// site. `window.dinleniyor` settles to whether the page listens; in a
// browser there is nothing to listen to.
constexpr const char* kLauncherEvents = R"(<script>(function () {
  var api = window.__MERVAK__;
  if (!api || !api.event) { window.dinleniyor = Promise.resolve(false); return; }
  var KEPT = "mervak-bildirimler";
  var leaving = false, late = [];
  function toast(message, error) {
    if (!document.body) {
      document.addEventListener("DOMContentLoaded", function () { toast(message, error); });
      return;
    }
    var t = document.createElement("div");
    t.className = error ? "bildirim hata" : "bildirim";
    t.setAttribute("role", "status");
    t.textContent = message;
    document.body.appendChild(t);
    setTimeout(function () { t.remove(); }, 4000);
  }
  // Shown here too, in case the navigation is called off.
  function notice(message, error) {
    if (leaving) late.push({ message: message, error: error });
    toast(message, error);
  }
  // Going away at the launcher's word is known at once; beforeunload comes
  // only once the navigation has been let through, maybe after the notice.
  function go(address) {
    leaving = true;
    location.href = address;
  }
  addEventListener("beforeunload", function () { leaving = true; });
  addEventListener("pagehide", function () {
    try { if (late.length) sessionStorage.setItem(KEPT, JSON.stringify(late)); } catch (e) {}
  });
  try {
    var kept = JSON.parse(sessionStorage.getItem(KEPT) || "[]");
    sessionStorage.removeItem(KEPT);
    kept.forEach(function (n) { toast(String(n.message), n.error === true); });
  } catch (e) {}
  function count() {
    var place = document.getElementById("indirme-sayisi");
    if (!place) return;  // counted once the page is parsed
    api.core.invoke("downloads", {}).then(function (list) {
      place.textContent = "Uygulamada " + list.length + " indirme";
    }, function () {});
  }
  window.dinleniyor = Promise.all([
    api.event.listen("mervak://notice", function (e) {
      var n = e.payload || {};
      notice(String(n.message), n.error === true);
    }),
    api.event.listen("mervak://open-login", function (e) {
      if (typeof e.payload === "string") go(e.payload);
    }),
    api.event.listen("mervak://open-downloads", function () { go("/kitaplik"); }),
    api.event.listen("mervak://downloads-changed", count)
  ]).then(function () { return true; }, function () { return false; });
  document.addEventListener("DOMContentLoaded", count);
})();</script>)";

std::string header(const SiteUser* web_user) {
    std::string who = web_user ? fmt::format(R"(<span id="web-user" data-web-user="{}">{}</span>)",
                                             escape(web_user->username), escape(web_user->display_name))
                               : std::string(R"(<a id="giris" href="/giris">Giriş yap</a> )"
                                             R"(<a id="kayit" href="/kayit">Kayıt ol</a>)");
    return fmt::format(
        R"(<header><nav><a id="anasayfa" href="/">MERVAK</a> <a id="kitaplik" href="/kitaplik">Kitaplık</a> {}</nav>)"
        R"(<p id="tarayici" data-browser-only>MERVAK uygulamasını indir, oyunlarını tek yerden yönet.</p>)"
        R"(<p id="uygulama" data-app-only>MERVAK uygulamasındasın. <span id="indirme-sayisi"></span></p></header>)",
        who);
}

std::string document(std::string_view title, std::string_view body, const SiteUser* web_user) {
    // Launcher-only parts stay hidden in a browser; inside the launcher the
    // bridge script's style sheet shows them again.
    return fmt::format(
        R"(<!DOCTYPE html><html lang="tr"><head><meta charset="utf-8"><title>{} · MERVAK</title>)"
        R"(<style>[data-app-only]{{display:none}})"
        R"(.bildirim{{position:fixed;top:12px;right:12px;padding:.6rem 1rem;border:1px solid #888;background:#fff}})"
        R"(.bildirim.hata{{border-color:#c00;color:#c00}}</style>{}</head>)"
        R"(<body>{}<main>{}</main>{}</body></html>)",
        escape(title), kLauncherEvents, header(web_user), body, kLoadReport);
}

std::string download_button(const SiteGame& d) {
    return fmt::format(
        R"(<p><button type="button" id="indir-{0}" data-app-download="{0}">Oyunu indir</button> {1} )"
        R"(<a href="mervak://indir/{0}" data-browser-only>Uygulamada aç</a></p>)",
        d.id, escape(d.label));
}

}  // namespace

std::string home(const Catalogue& catalogue, const SiteUser* web_user) {
    std::string list;
    std::vector<std::string> seen;
    for (const auto& g : catalogue.games()) {
        if (std::find(seen.begin(), seen.end(), g.slug) != seen.end()) continue;
        seen.push_back(g.slug);
        list += fmt::format(R"(<li><a href="/oyun/{}">{}</a></li>)", escape(g.slug), escape(g.title));
    }
    return document("Oyunlar", "<h1>Oyunlar</h1><ul id=\"oyunlar\">" + list + "</ul>", web_user);
}

std::string game(const std::vector<const SiteGame*>& downloads, const SiteUser* web_user) {
    std::string body = fmt::format("<h1>{}</h1>", escape(downloads.front()->title));
    for (const auto* d : downloads) {
        body += download_button(*d);
    }
    return document(downloads.front()->title, body, web_user);
}

std::string library(const SiteUser* web_user) {
    return document("Kitaplık",
                    R"(<h1>Kitaplık</h1><section data-app-only>)"
                    R"(<p>İndirme klasörü: <span id="klasor" data-app-folder></span> )"
                    R"(<button type="button" id="klasor-sec" data-app-pick-folder>Değiştir</button> )"
                    R"(<a href="/" id="cikis" data-app-logout>Uygulamadan çıkış yap</a></p></section>)"
                    R"(<div id="indirmeler" data-app-downloads></div>)"
                    R"(<p data-browser-only>İndirmelerin MERVAK uygulamasında görünür.</p>)",
                    web_user);
}

std::string sign_in(const SiteUser* web_user) {
    return document("Giriş", R"(<h1>Giriş yap</h1><p>Kullanıcı adı ve parolanla giriş yap.</p>)", web_user);
}

std::string sign_up(const SiteUser* web_user) {
    return document("Kayıt", R"(<h1>Kayıt ol</h1><p>Yeni bir hesap aç.</p>)", web_user);
}

std::string authorise(const AuthorisationRequest& r, const SiteUser& user) {
    const auto hidden = [](const char* name, const std::string& value) {
        return fmt::format(R"(<input type="hidden" name="{}" value="{}">)", name, escape(value));
    };
    const std::string body = fmt::format(
        R"(<h1>Uygulamaya izin ver</h1><p id="cihaz">{} cihazındaki MERVAK uygulaması ({}) hesabına )"
        R"((<b>{}</b>) bağlanmak istiyor.</p><form method="post" action="/uygulama/izin">{}{}{}{}{})"
        R"(<button type="submit" id="izin-ver">İzin ver</button> <a href="/" id="vazgec">Vazgeç</a></form>)",
        escape(r.device), escape(r.version), escape(user.username), hidden("durum", r.state),
        hidden("dogrulama", r.challenge), hidden("cihaz", r.device), hidden("cihaz_id", r.device_id),
        hidden("surum", r.version));
    return document("Uygulamaya izin ver", body, &user);
}

std::string allowed(const std::string& code, const std::string& state, const SiteUser* web_user) {
    const std::string body = fmt::format(
        R"(<h1>İzin verildi</h1><div id="yetki" data-app-auth-code="{0}" data-app-auth-state="{1}">)"
        R"(Uygulamaya dönülüyor…</div><p data-browser-only><a id="uygulamada-ac" )"
        R"(href="mervak://yetki?kod={0}&amp;durum={1}">Uygulamada aç</a></p>)",
        escape(code), escape(state));
    return document("İzin verildi", body, web_user);
}

std::string message(const std::string& heading, const std::string& text) {
    return document(heading, fmt::format(R"(<h1>{}</h1><p id="ileti">{}</p>)", escape(heading), escape(text)),
                    nullptr);
}

}  // namespace mervak::test::pages
