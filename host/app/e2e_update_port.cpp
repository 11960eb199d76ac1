/*
 * Points an already built context at another update origin, taking the port from an environment
 * variable. The page's config.js is unpacked, edited and compressed again, and the security policy
 * is rebuilt for the same origin, so the two agree. Anything unexpected ends the process with
 * status 2 through refuse.
 */
#include "app/e2e_update_port.h"

#include <brotli/encode.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "app/security_policy.h"
#include "lumid_build_config.h"

namespace lumid::app {
namespace {

constexpr std::string_view kVariable = "LUMID_E2E_UPDATE_PORT";
constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";

[[noreturn]] void refuse(const std::string& why) {
    std::fprintf(stderr, "lumid-e2e: %s\n", why.c_str());
    std::exit(2);
}

unsigned port_from(std::string_view text) {
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The end check rejects trailing characters: "80x" parses as 80 but stops before the x.
    // "70000" parses whole and fails the range check.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) {
        refuse(std::string(kVariable) + " must be a port number, got '" + std::string(text) + "'");
    }
    return port;
}

std::string compress(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    // On input this is the buffer's capacity; the encoder overwrites it with the bytes written,
    // which the resize below trims to.
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        refuse("cannot compress config.js");
    }
    out.resize(size);
    return out;
}

}  // namespace

void use_update_port_from_environment(shell::Context& context) {
    const char* value = std::getenv(kVariable.data());
    // Without the variable the context keeps its built-in origin.
    if (value == nullptr) return;
    const std::string built(build::UPDATE_ORIGIN);
    if (!built.starts_with(kLoopbackPrefix)) refuse("this build's update origin is not on loopback: " + built);
    use_update_origin(context, std::string(kLoopbackPrefix) + std::to_string(port_from(value)));
}

void use_update_origin(shell::Context& context, const std::string& origin) {
    const std::string built(build::UPDATE_ORIGIN);
    // The new table and its data live as long as the process, like the built-in one.
    static std::deque<std::string> data;
    static std::vector<shell::EmbeddedAsset> table;
    table.assign(context.assets.begin(), context.assets.end());
    bool replaced = false;
    for (auto& asset : table) {
        if (asset.path != "/config.js") continue;
        auto text = shell::decompress_asset(asset);
        // The quotes make the match cover a whole string literal: a bare origin ending in :80
        // would also match the start of one ending in :8080.
        const std::string quoted = '"' + built + '"';
        const auto at = text ? text->find(quoted) : std::string::npos;
        if (at == std::string::npos) refuse("config.js does not name the update origin " + built);
        text->replace(at, quoted.size(), '"' + origin + '"');
        const std::string& compressed = data.emplace_back(compress(*text));
        // The last field is the unpacked length, taken after the replacement because a port with
        // more or fewer digits changes it.
        asset = {asset.path, reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size(), text->size()};
        replaced = true;
    }
    if (!replaced) refuse("the page has no config.js");
    context.assets = table;
    context.security_policy = content_security_policy(origin);
}

}  // namespace lumid::app
