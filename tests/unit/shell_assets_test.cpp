// The embedded page of the shipped build: every listed file round-trips
// through Brotli to the bytes of its source, with its content type; nothing
// else is served.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "app/embedded_assets.h"
#include "shell/assets.h"

namespace {

using lumid::shell::AssetTable;

// "/path<TAB>source file" lines written by the build for the embedded page.
std::vector<std::pair<std::string, std::string>> page_manifest() {
    // If the manifest cannot be opened the list stays empty, and the count check in the test that
    // uses it fails instead of looping over nothing.
    std::ifstream in(LUMID_PAGE_MANIFEST);
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::string line; std::getline(in, line);) {
        // Splits at the first tab; lines without one are skipped.
        const auto tab = line.find('\t');
        if (tab != std::string::npos) entries.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return entries;
}

std::string read_file(const std::string& path) {
    // A source that cannot be opened reads as empty, so the comparison with the served body fails.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedPage, HoldsExactlyTheThirteenFilesOfThePage) {
    std::set<std::string> paths;
    for (const auto& asset : lumid::generated::page_assets()) paths.emplace(asset.path);
    const std::set<std::string> expected = {
        "/index.html", "/styles.css", "/config.js", "/app.js", "/content/sections.json",
        "/content/section-reading.json", "/content/section-money.json", "/content/section-health.json",
        "/content/section-communication.json", "/content/section-creativity.json",
        "/content/section-environment.json", "/content/section-career.json", "/fonts/Cairo-Variable.ttf"};
    EXPECT_EQ(paths, expected);
    // The set above would hide a path listed twice; the count does not.
    EXPECT_EQ(lumid::generated::page_assets().size(), expected.size());
}

TEST(EmbeddedPage, EveryFileDecompressesToItsSourceWithItsType) {
    const auto context = lumid::app::make_context();
    const auto manifest = page_manifest();
    // Equal counts, together with the lookup of every manifest path below, tie the table to the
    // manifest in both directions: an extra embedded file would show here, a missing one at
    // find_asset.
    ASSERT_EQ(manifest.size(), context.assets.size());
    const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".json", "application/json"}, {".ttf", "font/ttf"}};

    for (const auto& [path, source] : manifest) {
        SCOPED_TRACE(path);
        const auto* asset = lumid::shell::find_asset(context.assets, path);
        ASSERT_NE(asset, nullptr);
        // Brotli can make small or dense data slightly longer, so the stored size may exceed the
        // original by up to 15 bytes.
        EXPECT_LT(asset->size, asset->original_size + 16) << "stored compressed";

        const auto response = lumid::shell::serve_asset(context.assets, context.security_policy, path);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, read_file(source));
        for (const auto& [extension, type] : types) {
            // Matches the whole ending: "/content/sections.json" ends with ".json" but not with
            // ".js", so one row at most applies to a path.
            if (path.ends_with(extension)) {
                EXPECT_EQ(response.content_type, type);
            }
        }
        const bool is_page = path == "/index.html";
        // Must be an ASSERT, as the checks below index into the headers. Only the page itself
        // carries any: the policy first, then the font preload.
        ASSERT_EQ(response.headers.size(), is_page ? 2u : 0u);
        if (is_page) {
            EXPECT_EQ(response.headers[0].first, "Content-Security-Policy");
            EXPECT_EQ(response.headers[0].second, context.security_policy);
            // The font loads with the page, as the style sheet's face asks for it.
            EXPECT_EQ(response.headers[1].first, "Link");
            EXPECT_EQ(response.headers[1].second,
                      "</fonts/Cairo-Variable.ttf>; rel=preload; as=font; type=\"font/ttf\"; crossorigin");
        }
    }
}

TEST(EmbeddedPage, ConfigScriptCarriesTheBuildSettings) {
    const auto context = lumid::app::make_context();
    // The policy goes out with "/index.html" alone, so an empty one does for this file.
    const auto config = lumid::shell::serve_asset(context.assets, "", "/config.js").body;
    // The quotes are part of the search, so the origin must be a complete string in the script,
    // not the beginning of a longer address.
    EXPECT_NE(config.find(std::string("\"") + LUMID_TEST_UPDATE_ORIGIN + "\""), std::string::npos) << config;
}

TEST(EmbeddedPage, PathsOutsideTheTableAreNotServed) {
    const auto context = lumid::app::make_context();
    // Lookup is by the exact path: "/" does not lead to the index page, letter case counts, and
    // neither a slash at the end nor ".." is normalised away.
    for (const char* path : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/content/", "/../src/app.js",
                             "/fonts/OFL.txt", "/nope.js", "/content/section-unknown.json"}) {
        SCOPED_TRACE(path);
        const auto response = lumid::shell::serve_asset(context.assets, context.security_policy, path);
        EXPECT_EQ(response.status, 404);
        // The policy was passed in, yet a 404 answer carries no headers.
        EXPECT_TRUE(response.headers.empty());
    }
}

TEST(EmbeddedPage, PreloadsEveryFontAndNothingElse) {
    // The paths are what matters here, so all four entries share one dummy byte.
    static const unsigned char none[] = {0};
    const lumid::shell::EmbeddedAsset page[] = {{"/index.html", none, 1, 1},
                                                {"/fonts/a.ttf", none, 1, 1},
                                                {"/app.js", none, 1, 1},
                                                {"/fonts/b.ttf", none, 1, 1}};
    // The links come in table order, joined by a comma and a space into the value of one Link
    // header.
    EXPECT_EQ(lumid::shell::font_preload_links(AssetTable(page)),
              "</fonts/a.ttf>; rel=preload; as=font; type=\"font/ttf\"; crossorigin, "
              "</fonts/b.ttf>; rel=preload; as=font; type=\"font/ttf\"; crossorigin");
    // Cut down to the index page, the table has no font, and the result is an empty string.
    EXPECT_EQ(lumid::shell::font_preload_links(AssetTable(page).first(1)), "");
}

TEST(EmbeddedPage, DamagedDataIsNotServed) {
    static const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
    // The entry claims 10 original bytes, but its four stored bytes are not a Brotli stream.
    const lumid::shell::EmbeddedAsset broken[] = {{"/index.html", garbage, sizeof garbage, 10}};
    EXPECT_FALSE(lumid::shell::decompress_asset(broken[0]));
    // Data that fails to decompress is answered like an unknown path, with no partial body; the
    // policy "x" is arbitrary.
    EXPECT_EQ(lumid::shell::serve_asset(AssetTable(broken), "x", "/index.html").status, 404);
}

TEST(EmbeddedIcon, IsAPng) {
    const auto* icon = lumid::shell::find_asset(lumid::generated::icon_assets(), "/icon.png");
    ASSERT_NE(icon, nullptr);
    // The icon is stored compressed like the page's files, so its signature shows after
    // decompression.
    const auto png = lumid::shell::decompress_asset(*icon);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
