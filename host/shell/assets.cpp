/*
 * Answers a request for a path from a table of Brotli-compressed assets held in memory.
 * serve_asset looks the path up, unpacks the entry and labels it by its extension; HTML pages also
 * get the policy header and preload links for the table's fonts. Nothing is cached, so each
 * request searches and decompresses again.
 */
#include "shell/assets.h"

#include <algorithm>

#include <brotli/decode.h>

namespace lumid::shell {

const EmbeddedAsset* find_asset(AssetTable table, std::string_view path) {
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const EmbeddedAsset& a) { return a.path == path; });
    return it == table.end() ? nullptr : &*it;
}

std::optional<std::string> decompress_asset(const EmbeddedAsset& asset) {
    std::string out(asset.original_size, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    std::size_t decoded = out.size();
    const auto result = BrotliDecoderDecompress(asset.size, asset.data, &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    // A shorter result would leave trailing zero bytes in `out`, so the length must match exactly.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.original_size) return std::nullopt;
    return out;
}

std::string_view content_type_for(std::string_view path) {
    struct Type {
        std::string_view extension;
        std::string_view content_type;
    };
    static constexpr Type types[] = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".ttf", "font/ttf"},
        {".png", "image/png"},
    };
    for (const auto& type : types) {
        // The comparison is case-sensitive: "/a.png" gives image/png, "/a.PNG" the fallback below.
        if (path.ends_with(type.extension)) return type.content_type;
    }
    return "application/octet-stream";
}

std::string font_preload_links(AssetTable table) {
    std::string links;
    for (const auto& asset : table) {
        const std::string_view type = content_type_for(asset.path);
        if (!type.starts_with("font/")) continue;
        if (!links.empty()) links += ", ";
        links += "<";
        links += asset.path;
        links += ">; rel=preload; as=font; type=\"";
        links += type;
        // Browsers fetch fonts in anonymous CORS mode; without crossorigin the preload would not
        // match that request and the font would load twice.
        links += "\"; crossorigin";
    }
    return links;
}

AssetResponse serve_asset(AssetTable table, std::string_view csp, std::string_view path) {
    AssetResponse response;
    const EmbeddedAsset* asset = find_asset(table, path);
    auto body = asset ? decompress_asset(*asset) : std::nullopt;
    // An unknown path and an asset that fails to decompress both end here, with the same 404.
    if (!body) {
        response.status = 404;
        response.content_type = "text/plain; charset=utf-8";
        response.body = "Not Found";
        return response;
    }
    response.status = 200;
    response.content_type = std::string(content_type_for(path));
    response.body = std::move(*body);
    if (path.ends_with(".html")) {
        response.headers.emplace_back("Content-Security-Policy", std::string(csp));
        // The style sheet asks for the font only once it is applied; by then the
        // first layout has looked up every fallback family of the font list in
        // the system's font configuration. Announced with the page, the font is
        // loading while the page is still being read.
        if (std::string links = font_preload_links(table); !links.empty()) {
            response.headers.emplace_back("Link", std::move(links));
        }
    }
    return response;
}

}  // namespace lumid::shell
