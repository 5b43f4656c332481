// The setup step: run once by the shell when its event loop is ready. It
// turns the bare shell into the running launcher: settings, API client,
// session, the published application state, the start address, the main
// window, the start tasks, the link scheme and the link subscription.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/credentials.h"
#include "webview/app.h"
#include "webview/services/link_service.h"

namespace mervak::shell {

// The failure that ended the setup step, as text for the fatal stop.
using SetupFailure = std::optional<std::string>;

// `links` is the link service the shell was built with; `credentials`
// replaces the desktop's Secret Service (tests only).
SetupFailure setup(const webview::App& app, const webview::LinkService& links,
                   std::shared_ptr<platform::CredentialStore> credentials = nullptr);

}  // namespace mervak::shell
