// The flush of save_state, seen in its system calls. A killed process cannot
// show it (crash_consistency_test: the page cache outlives the process, so a
// save without the flush passes there); only a power cut would. So the real
// saves run under strace, and for each the trace must show the state's new
// file flushed to the device (fsync or fdatasync of its descriptor) after its
// last write and before it is renamed over lumid-state.json: the first save
// creates the temporary file by name, the second, into the existing folder,
// writes a file without a name where the system has them and names it after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "command_fixtures.h"

namespace lumid::test {
namespace {

struct Call {
    std::string name;
    std::string args;
    long result = -1;
};

// "1234 write(3, "..."..., 42) = 42" -> {write, 3, "..."..., 42, 42}
std::vector<Call> read_trace(const fs::path& path) {
    static const std::regex line_pattern(R"(^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+).*$)");
    std::vector<Call> calls;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        std::smatch m;
        if (std::regex_match(line, m, line_pattern)) calls.push_back({m[1], m[2], std::stol(m[3])});
    }
    return calls;
}

std::string first_arg(const std::string& args) { return args.substr(0, args.find(',')); }

// One save as the trace shows it: where the state's new file was opened, its
// last write, its flush and the rename over the state file.
struct TracedSave {
    std::size_t open = 0;
    bool unnamed = false;
    std::optional<std::size_t> last_write, flush, rename;
};

std::vector<TracedSave> saves_in(const std::vector<Call>& calls) {
    std::vector<TracedSave> saves;
    std::optional<std::string> new_fd;  // the new file's descriptor while it is open
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        const bool is_open = c.name == "open" || c.name == "openat" || c.name == "creat";
        const bool unnamed = c.args.find("O_TMPFILE") != std::string::npos;
        if (is_open && c.result >= 0 && (unnamed || c.args.find("/lumid-state.tmp-") != std::string::npos)) {
            new_fd = std::to_string(c.result);
            saves.push_back({i, unnamed, {}, {}, {}});
        } else if (new_fd && first_arg(c.args) == *new_fd) {
            if (c.name == "write" || c.name == "writev" || c.name == "pwrite64") saves.back().last_write = i;
            if ((c.name == "fsync" || c.name == "fdatasync") && c.result == 0) saves.back().flush = i;
            if (c.name == "close") new_fd.reset();
        } else if (c.name.starts_with("rename") && c.args.find("lumid-state.tmp-") != std::string::npos &&
                   c.args.find("/lumid-state.json\"") != std::string::npos && c.result == 0 && !saves.empty()) {
            saves.back().rename = i;
        }
    }
    return saves;
}

TEST(SaveFlush, EachSavesNewFileIsFlushedAfterItsLastWriteAndBeforeTheRename) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is missing (scripts/setup-debian installs it)";
    }
    TempDir dir;
    const fs::path trace = dir / "trace";
    const std::string command = "strace -f -qq -o '" + trace.string() +
                                "' -e trace=open,openat,creat,write,writev,pwrite64,fsync,fdatasync,close,"
                                "rename,renameat,renameat2 '" LUMID_SAVE_FLUSH_DRIVER "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const auto calls = read_trace(trace);
    ASSERT_FALSE(calls.empty()) << "empty trace";
    const auto saves = saves_in(calls);
    ASSERT_EQ(saves.size(), 2u) << "expected the new files of two saves";
    EXPECT_FALSE(saves[0].unnamed) << "the save into a fresh folder checks first and writes by name";
    for (const TracedSave& save : saves) {
        SCOPED_TRACE(std::string(save.unnamed ? "unnamed" : "named") + " file opened at call " +
                     std::to_string(save.open));
        ASSERT_TRUE(save.last_write) << "no write to the new file";
        ASSERT_TRUE(save.rename) << "no rename of the temporary file over the state file";
        ASSERT_TRUE(save.flush) << "the new file was never flushed";
        EXPECT_GT(*save.flush, *save.last_write) << "flushed before its last write";
        EXPECT_LT(*save.flush, *save.rename) << "flushed after the rename";
    }
}

}  // namespace
}  // namespace lumid::test
