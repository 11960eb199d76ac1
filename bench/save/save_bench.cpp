// Times the program's save_state against a bare write + flush + rename of the
// same bytes (bare_save.c), alternating them, in a folder on the disk under
// test; and the whole call as the page makes it, from the message's text
// through the command bridge and the dispatcher to the answer's text. Prints
// one JSON object per state file:
//
//   lumid_bench_save <folder> <rounds> <state.json>...
//   {"file":"...","bytes":N,"rounds":R,"saveStateUs":median,"bareUs":median,"bareUnnamedUs":median,
//    "bridgeUs":median,"jsonCheckUs":median,"jsonAcceptUs":median}
//
// bareUnnamedUs is the bare replacement through a file named only after its
// flush, which is how save_state writes where the system allows: the floor of
// its own way of writing, beside the floor of the plain one.
// jsonAcceptUs is nlohmann::json::accept on the same text: the general
// reader the program's own JSON check is measured against (docs/PERFORMANCE.md).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bare_save.h"
#include "commands/dispatcher.h"
#include "commands/json_text.h"
#include "commands/state_store.h"
#include "shell/app_handle.h"
#include "shell/bridge.h"
#include "shell/origin.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class FolderPaths final : public lumid::shell::PathService {
public:
    explicit FolderPaths(fs::path folder) : folder_(std::move(folder)) {}
    lumid::shell::FolderResult app_data_dir() const override { return {folder_, {}}; }
    lumid::shell::FolderResult download_dir() const override { return {folder_, {}}; }

private:
    fs::path folder_;
};

class NoOpener final : public lumid::shell::UrlOpener {
public:
    std::optional<std::string> open(const std::string&) const override { return "not available"; }
};

class FolderApp final : public lumid::shell::AppHandle {
public:
    explicit FolderApp(const fs::path& folder) : paths_(folder) {}
    const lumid::shell::PathService& paths() const override { return paths_; }
    const lumid::shell::UrlOpener& opener() const override { return opener_; }

private:
    FolderPaths paths_;
    NoOpener opener_;
};

double microseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <folder> <rounds> <state.json>...\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    const int rounds = std::max(1, std::atoi(argv[2]));
    fs::create_directories(folder);
    FolderApp app(folder);

    for (int f = 3; f < argc; ++f) {
        const std::string text = read_file(argv[f]);
        const std::string message = nlohmann::json{{"cmd", "save_state"}, {"args", {{"state", text}}}}.dump();
        const std::string page = lumid::shell::asset_url("/index.html");
        const lumid::shell::CommandHandler handler = lumid::commands::dispatch;
        std::vector<double> program, bare, bare_unnamed, bridge, check, accept;
        for (int round = 0; round < rounds; ++round) {
            // Each round starts with another of the four, so none always
            // meets a device just flushed by the same one.
            for (int turn = 0; turn < 4; ++turn) {
                const int kind = (turn + round) % 4;
                const auto start = Clock::now();
                if (kind == 0) {
                    const auto reply = lumid::commands::save_state(text, app);
                    program.push_back(microseconds_since(start));
                    if (!reply.ok) {
                        std::fprintf(stderr, "save_state failed: %s\n", reply.error.c_str());
                        return 1;
                    }
                } else if (kind == 3) {
                    const std::string answer = lumid::shell::answer_call(message, page, handler, app);
                    bridge.push_back(microseconds_since(start));
                    if (answer != R"({"ok":true,"value":null})") {
                        std::fprintf(stderr, "save_state through the bridge failed: %s\n", answer.c_str());
                        return 1;
                    }
                } else {
                    const bool unnamed_turn = kind == 2;
                    const auto replace = unnamed_turn ? bare_save_unnamed : bare_save;
                    const int err = replace(folder.c_str(), text.data(), text.size());
                    (unnamed_turn ? bare_unnamed : bare).push_back(microseconds_since(start));
                    if (err != 0) {
                        std::fprintf(stderr, "bare save failed: errno %d\n", err);
                        return 1;
                    }
                }
            }
            const auto start = Clock::now();
            if (!lumid::commands::is_json_text(text)) {
                std::fprintf(stderr, "%s is not JSON\n", argv[f]);
                return 1;
            }
            check.push_back(microseconds_since(start));
            const auto accept_start = Clock::now();
            if (!nlohmann::json::accept(text)) {
                std::fprintf(stderr, "%s is not JSON to nlohmann::json\n", argv[f]);
                return 1;
            }
            accept.push_back(microseconds_since(accept_start));
        }
        std::printf("{\"file\":\"%s\",\"bytes\":%zu,\"rounds\":%d,\"saveStateUs\":%.1f,\"bareUs\":%.1f,\"bareUnnamedUs\":%.1f,\"bridgeUs\":%.1f,\"jsonCheckUs\":%.1f,\"jsonAcceptUs\":%.1f}\n",
                    fs::path(argv[f]).filename().c_str(), text.size(), rounds, median(program), median(bare), median(bare_unnamed),
                    median(bridge), median(check), median(accept));
    }
    return 0;
}
