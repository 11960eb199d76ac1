/*
 * Feeds the decompressed PNG through a GdkPixbufLoader in one write; a missing asset, failed
 * decompression or failed decoding gives null.
 */
#include "backend/linux/window_icon.h"

namespace lumid::backend {

GdkPixbuf* load_window_icon(shell::AssetTable icons) {
    const shell::EmbeddedAsset* asset = shell::find_asset(icons, "/icon.png");
    const auto png = asset ? shell::decompress_asset(*asset) : std::nullopt;
    if (!png) return nullptr;

    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the pixbuf it hands out, so without this reference the unref below could
        // free it before the caller got it.
        if (pixbuf) g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

}  // namespace lumid::backend
