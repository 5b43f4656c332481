#include "tests/support/site/page_scripts.h"

namespace mervak::test {

// Runs each script in the page's own world, as the page's scripts run; a
// script that throws reports the fault instead of stopping the poll.
const char* const kPageDriver =
    R"(<script>(function(){var yol=location.pathname;)"
    R"(window.rapor=function(t){return fetch("/_test/report?text="+encodeURIComponent(String(t)),)"
    R"({cache:"no-store"}).catch(function(){});};)"
    R"(function sor(){fetch("/_test/script?path="+encodeURIComponent(yol),{cache:"no-store"}))"
    R"(.then(function(r){return r.status===200?r.text():"";}))"
    R"(.then(function(s){if(s){try{(0,eval)(s);}catch(e){rapor("hata: "+e);}}}))"
    R"(.catch(function(){}).then(function(){setTimeout(sor,100);});})"
    R"(addEventListener("load",sor);})();</script>)";

void PageScripts::add(const std::string& path, std::string script) {
    std::lock_guard lock(mutex_);
    waiting_.emplace(path, std::move(script));
}

std::string PageScripts::take(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Equal keys keep the order they were added in.
    const auto found = waiting_.lower_bound(path);
    if (found == waiting_.end() || found->first != path) {
        return {};
    }
    std::string script = std::move(found->second);
    waiting_.erase(found);
    return script;
}

void PageScripts::add_report(std::string text) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(text));
}

std::vector<std::string> PageScripts::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

void PageScripts::clear() {
    std::lock_guard lock(mutex_);
    waiting_.clear();
    reports_.clear();
}

}  // namespace mervak::test
