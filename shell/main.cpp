// The launcher's process entry. Everything after the event loop starts
// happens in the setup step and in the tasks and commands it makes possible.
#include <cstdlib>
#include <memory>
#include <string>

#include "manifest/app_manifest.h"
#include "manifest/ui_assets.h"
#include "shell/commands/invoke_handler.h"
#include "shell/fatal_stop.h"
#include "shell/links.h"
#include "shell/logging.h"
#include "shell/setup.h"
#include "webview/app.h"
#include "webview/services/dialogs.h"
#include "webview/services/link_service.h"
#include "webview/services/opener.h"
#include "webview/services/single_instance.h"

using namespace mervak;

int main() {
    // Kept for the whole run and never used: the process ends without
    // draining the log.
    static auto logging = shell::install_logging();
    shell::log_start_line();

    auto links = std::make_shared<webview::LinkService>();
    webview::AppBuilder builder;
    builder.service(webview::single_instance_service(shell::on_second_instance))
        .service(webview::link_service(links))
        .service(webview::dialog_service())
        .service(webview::opener_service());
    builder.commands(shell::invoke_handler());

    auto manifest = build_app_manifest_on_own_thread(ui_assets());
    if (!manifest) {
        shell::fatal_stop("MERVAK uygulama bildirimi kurulamadı: " + manifest.error().message);
    }
    auto app = builder.build(manifest->shell_config());
    if (!app) {
        shell::fatal_stop("MERVAK başlatılamadı: " + app.error().message);
    }

    shell::SetupFailure failure;
    const int code = app->run([&failure, links](webview::App& running) {
        failure = shell::setup(running, *links);
        if (failure) {
            running.exit(1);
        }
    });
    if (failure) {
        shell::fatal_stop("MERVAK başlatılamadı: " + *failure);
    }
    // Closing the window (or a hand-over to the running launcher) ends the
    // process here, with no exit handling of its own.
    std::_Exit(code);
}
