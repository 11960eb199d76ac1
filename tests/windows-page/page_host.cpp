// The Windows program's side of its page, for Chromium: serves the page as
// the WebView2 backend answers its requests (the Windows origin, its policy
// header), hands out the backend's injected bridge script, and answers the
// bridge's posted calls with the real commands — the same code lumid.exe runs,
// built here for this machine. Only the folders and the address opener are
// stand-ins: a fresh folder, and a list of the addresses that would open.
//
//   lumid-windows-page-host <folder> <update-origin>
//
// One JSON request a line on stdin, one JSON answer a line on stdout:
//   {"op":"page"}                          {"script": text, "url": address of the page}
//   {"op":"asset","uri":u}                 {"status": n, "headers": "Name: value\r\n...", "body": base64}
//   {"op":"call","message":m,"source":u}   {"answer": text or null}
//   {"op":"navigate","uri":u}              {"allowed": bool}
//   {"op":"opened"}                        {"urls": [...]}
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "app/e2e_update_port.h"
#include "app/navigation_guard.h"
#include "backend/windows/web_rules.h"
#include "commands/dispatcher.h"
#include "shell/bridge.h"
#include "shell/navigation.h"
#include "shell/origin.h"
#include "shell/posted_calls.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class FolderPaths final : public lumid::shell::PathService {
public:
    explicit FolderPaths(const fs::path& root) : root_(root) {}
    lumid::shell::FolderResult app_data_dir() const override { return {root_ / "AppData" / "com.lumid.skills", {}}; }
    lumid::shell::FolderResult download_dir() const override { return {root_ / "Downloads", {}}; }

private:
    fs::path root_;
};

class ListedOpener final : public lumid::shell::UrlOpener {
public:
    mutable std::vector<std::string> opened;
    std::optional<std::string> open(const std::string& url) const override {
        opened.push_back(url);
        return std::nullopt;
    }
};

class FolderApp final : public lumid::shell::AppHandle {
public:
    explicit FolderApp(const fs::path& root) : paths_(root) {}
    const lumid::shell::PathService& paths() const override { return paths_; }
    const lumid::shell::UrlOpener& opener() const override { return opener_; }
    const ListedOpener& listed() const { return opener_; }

private:
    FolderPaths paths_;
    ListedOpener opener_;
};

std::string base64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {kDigits[n >> 18], kDigits[n >> 12 & 63], kDigits[n >> 6 & 63], kDigits[n & 63]};
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                           (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u);
        out += {kDigits[n >> 18], kDigits[n >> 12 & 63], two ? kDigits[n >> 6 & 63] : '=', '='};
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: lumid-windows-page-host <folder> <update-origin>\n";
        return 2;
    }
    lumid::shell::Context context = lumid::app::make_context();
    lumid::app::use_update_origin(context, argv[2]);
    FolderApp app(argv[1]);
    const std::vector<lumid::shell::Plugin> plugins{lumid::app::navigation_guard_plugin()};

    std::string line;
    while (std::getline(std::cin, line)) {
        const json request = json::parse(line, nullptr, false);
        const std::string op = request.is_object() ? request.value("op", "") : "";
        json answer = json::object();
        if (op == "page") {
            answer = {{"script", std::string(lumid::shell::bridge_script())},
                      {"url", context.windows.front().url}};
        } else if (op == "asset") {
            const auto response = lumid::backend::answer_asset_request(context, request.value("uri", ""));
            answer = {{"status", response.status},
                      {"headers", lumid::backend::response_header_lines(response)},
                      {"body", base64(response.body)}};
        } else if (op == "call") {
            const auto reply = lumid::shell::answer_posted_call(request.value("message", ""), request.value("source", ""),
                                                                lumid::commands::dispatch, app);
            answer = {{"answer", reply ? json(*reply) : json(nullptr)}};
        } else if (op == "navigate") {
            answer = {{"allowed", lumid::shell::navigation_allowed(plugins, {"main"}, request.value("uri", ""))}};
        } else if (op == "opened") {
            answer = {{"urls", app.listed().opened}};
        } else {
            answer = {{"error", "unknown request"}};
        }
        std::cout << answer.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
    }
    return 0;
}
