#include "backend/linux/web_context.h"

#include "backend/linux/asset_scheme.h"

namespace lumid::backend {

WebKitWebContext* create_web_context(const shell::Context& context) {
    const char* identifier = context.identity.identifier.c_str();
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), identifier, "webview", nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier, "webview", nullptr);
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);

    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    // A memory cache, small: without one (the document viewer's model) the
    // page's files that the parser's look-ahead or a preload had already
    // fetched are not taken up, and are asked for and decompressed again (the
    // application script, the font). This model also keeps an HTTP disk cache;
    // the page's only HTTP requests, the update checks, bypass it (no-store).
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    register_asset_scheme(web_context, context);
    return web_context;
}

}  // namespace lumid::backend
