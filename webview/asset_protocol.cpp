// The embedded-asset protocol: "mervak-asset://localhost/<path>" answered
// from the application's asset table.
#include <gio/gio.h>

#include "webview/detail/app_core.h"

namespace mervak::webview::detail {

namespace {

// Every failure, whatever its cause, reaches WebKit as a not-found GIO error carrying the given
// message.
void fail(WebKitURISchemeRequest* request, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    // data is the heap weak_ptr made at registration. Once the app core is gone, lock gives null
    // and the request fails instead of using the core.
    auto app = static_cast<std::weak_ptr<AppCore>*>(data)->lock();
    if (!app) {
        return fail(request, "the shell has ended");
    }
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), kBrowserAddress, nullptr);
    const char* host = uri == nullptr ? nullptr : g_uri_get_host(uri);
    // The host is compared without regard to case. A URI that fails to parse, or has no host,
    // counts as foreign.
    const bool ours = host != nullptr && g_ascii_strcasecmp(host, kAssetHost.data()) == 0;
    if (uri != nullptr) {
        g_uri_unref(uri);
    }
    if (!ours) {
        return fail(request, "unknown asset host");
    }
    // The table's fallbacks apply, so an unknown path can still be answered by "/index.html";
    // nothing comes back only when no candidate exists.
    auto asset = app->config.assets.serve(webkit_uri_scheme_request_get_path(request));
    if (!asset) {
        return fail(request, "no such asset");
    }
    // The bytes move to the heap because the stream's own free callback does nothing. The string
    // is deleted by the object-data destroy notify when the stream is finalized, so the pointer
    // given to the stream stays valid for the stream's life.
    auto* bytes = new std::string(std::move(asset->bytes));
    GInputStream* stream = g_memory_input_stream_new_from_data(
        bytes->data(), static_cast<gssize>(bytes->size()), [](gpointer) {});
    // The stream's data lives until the stream goes.
    g_object_set_data_full(G_OBJECT(stream), "mervak-asset-bytes", bytes,
                           [](gpointer p) { delete static_cast<std::string*>(p); });
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
    webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    // The content type is the one header: in particular there is no
    // content security policy.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", asset->mime_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

void register_asset_protocol(WebKitWebContext* context, const std::shared_ptr<AppCore>& app) {
    const std::string scheme(kAssetScheme);
    // The registration owns the weak_ptr and deletes it through the destroy notify. Because it is
    // weak, the context does not keep the core alive.
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), serve, new std::weak_ptr<AppCore>(app),
        [](gpointer p) { delete static_cast<std::weak_ptr<AppCore>*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Pages of the asset origin may fetch their own files.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace mervak::webview::detail
