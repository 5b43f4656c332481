// A permission authority for benchmarks: the listed command keys, from pages
// whose address starts with one origin, and nothing else.
#pragma once

#include <set>
#include <string>
#include <utility>

#include "webview/permissions.h"

namespace mervak::test {

class KeysFromOrigin : public webview::PermissionAuthority {
public:
    KeysFromOrigin(std::set<std::string, std::less<>> keys, std::string origin)
        : keys_(std::move(keys)), origin_(std::move(origin)) {}

    bool allows(const webview::CallSite& call) const override {
        return keys_.count(call.key) != 0 && call.origin.url.rfind(origin_, 0) == 0;
    }

private:
    std::set<std::string, std::less<>> keys_;
    std::string origin_;
};

}  // namespace mervak::test
