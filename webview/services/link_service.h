// Link service: the URL schemes the launcher answers to. It registers a
// scheme for the current user (a desktop entry in the XDG data home made the
// default handler of the scheme), knows the link this process was started
// with, and passes links delivered later to its subscribers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview/app.h"

namespace mervak::webview {

class LinkService {
public:
    // `config` is this service's configuration in the application manifest:
    // an object whose member "desktop" holds the array "schemes". The
    // application identifier names the desktop entries. Of the start's
    // arguments (program path first), a lone one whose scheme is one of the
    // configured ones is the current link.
    void init(const nlohmann::json& config, std::string app_identifier,
              const std::vector<std::string>& arguments);

    const std::vector<std::string>& schemes() const { return schemes_; }

    // The link this process was started with.
    std::optional<std::string> current() const;

    // Each returns nothing on success, else the failure's text.
    std::optional<std::string> register_scheme(const std::string& scheme) const;
    std::optional<std::string> unregister_scheme(const std::string& scheme) const;
    // Whether the default handler of the scheme is this launcher's entry.
    bool is_registered(const std::string& scheme) const;

    // The desktop entry's file name (its desktop id) for a scheme.
    std::string desktop_id(const std::string& scheme) const;

private:
    std::vector<std::string> schemes_;
    std::string app_identifier_;
    std::optional<std::string> current_;
};

// The event that carries newly opened links, to native listeners and pages
// alike: its payload is a JSON array of URL texts.
inline constexpr std::string_view kLinksOpenedEvent = "link://opened";

// Sends links as one kLinksOpenedEvent.
void deliver_links(const App& app, const std::vector<std::string>& urls);

// The shell's link service over `links`: initialised while the shell is
// built from the manifest's "link" configuration, the identifier and the
// process's command line; its page commands under "link:".
Service link_service(std::shared_ptr<LinkService> links);

}  // namespace mervak::webview
