// Scripts that a test runs in the site's pages, and what they report back.
// A page of a site that drives its pages asks "/_test/script" for a script
// of its own path every tenth of a second and runs what it gets; a script is
// handed to one page only. Scripts report through "/_test/report".
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mervak::test {

// The script that every page of a driving site carries: the poll, and
// `rapor(text)` for the scripts to report with.
extern const char* const kPageDriver;

class PageScripts {
public:
    // Queued for the next page whose path (without the query) is `path`.
    void add(const std::string& path, std::string script);
    // The oldest script waiting for `path`, taken out; empty when none.
    std::string take(const std::string& path);

    void add_report(std::string text);
    std::vector<std::string> reports() const;

    void clear();

private:
    mutable std::mutex mutex_;
    std::multimap<std::string, std::string> waiting_;
    std::vector<std::string> reports_;
};

}  // namespace mervak::test
