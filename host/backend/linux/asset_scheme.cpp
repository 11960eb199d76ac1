/*
 * Answers WebKit's requests for the asset scheme out of the tables in the shell context.
 * Registration hands WebKit a pointer to that context, and each request then runs from the URL
 * check through the asset lookup to a response with status, type and headers. A request is
 * finished once, either with an error or with a response.
 */
#include "backend/linux/asset_scheme.h"

#include <string>

#include "shell/assets.h"
#include "shell/origin.h"
#include "shell/url.h"

namespace lumid::backend {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto& context = *static_cast<const shell::Context*>(user_data);
    const auto url = shell::parse_url(webkit_uri_scheme_request_get_uri(request));
    // Only the page's own origin is answered; a request for any other host of
    // the scheme fails as a load error, with no page of ours behind it.
    if (!url || !shell::is_app_origin(*url)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not the page's own origin");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    shell::AssetResponse answer = shell::serve_asset(context.assets, context.security_policy, url->path);

    // The body moves to the heap because WebKit may read the stream after this function returns.
    // The GBytes borrows the string's buffer without a copy and deletes the string when its last
    // reference goes.
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    // The type goes into the headers as well, so that fetch() sees it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);

    // Drops only the local references: the stream holds the bytes and the response holds the
    // stream, so the body lives until WebKit is done with it.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* web_context, const shell::Context& context) {
    const std::string scheme(shell::kAssetScheme);
    // The const is cast away only to fit gpointer, and serve() reads the context as const again.
    // With a null destroy callback WebKit does not free it.
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve, const_cast<shell::Context*>(&context),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace lumid::backend
