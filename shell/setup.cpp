#include "shell/setup.h"

#include <future>

#include "core/api/api_client.h"
#include "core/log/log.h"
#include "core/signin/token_store.h"
#include "shell/app_state.h"
#include "shell/links.h"
#include "shell/main_window.h"
#include "shell/managed_state.h"
#include "webview/services/command_line.h"

namespace mervak::shell {

namespace {

constexpr const char* kTarget = "mervak_launcher";

std::unique_ptr<TokenStore> load_session(std::shared_ptr<platform::CredentialStore> credentials) {
    // TokenStore is neither copied nor moved: it is made in place.
    if (credentials) {
        return std::unique_ptr<TokenStore>(new TokenStore(TokenStore::load(std::move(credentials))));
    }
    return std::unique_ptr<TokenStore>(new TokenStore(TokenStore::load()));
}

}  // namespace

SetupFailure setup(const webview::App& app, const webview::LinkService& links,
                   std::shared_ptr<platform::CredentialStore> credentials) {
    // Another launcher on this profile may be saving (no session bus, or a
    // second start it did not answer in time): the removal waits for its save
    // and takes only a copy that a save cut short left.
    Settings::discard_unfinished_save();
    Settings settings = Settings::load();
    auto api = ApiClient::create(settings);
    if (!api) {
        MLOG_ERROR(kTarget, "uygulama durumu kurulamadı: {}", api.error().message());
        return api.error().message();
    }
    // The token read (a D-Bus round trip to the credential store) and the
    // start-address check (a request to the site) run in their order on a
    // thread of their own, while the main thread starts the web engine that
    // the window needs next. The main thread waits for both: no window
    // exists and the event loop does not run until the check has ended.
    auto checked =
        std::async(std::launch::async, [settings = std::move(settings), api = std::move(api).value(),
                                        credentials = std::move(credentials)]() mutable {
            auto state = std::make_shared<AppState>(std::move(settings), std::move(api),
                                                    load_session(std::move(credentials)));
            manage_state(state);
            auto address = start_url(*state);
            return std::make_pair(std::move(state), std::move(address));
        });
    app.prepare_web_context();
    auto [state, address] = checked.get();
    if (!address) {
        return address.error().message();
    }
    auto window = app.create_window(main_window_options(std::move(address).value()));
    if (!window) {
        return window.error().message;
    }

    restore_session_task(app, state);
    startup_args_task(app, webview::process_arguments());

    if (auto failure = links.register_scheme("mervak")) {
        MLOG_WARN(kTarget, "mervak:// kaydedilemedi: {}", *failure);
    } else {
        MLOG_INFO(kTarget, "mervak:// protokolü kayıtlı");
    }
    app.listen(std::string(webview::kLinksOpenedEvent),
               [app](const nlohmann::json& payload) { deep_link_url_listener(app, payload); });
    return std::nullopt;
}

}  // namespace mervak::shell
