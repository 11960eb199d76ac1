// The flush of save_state, seen in its system calls. A killed process cannot
// show it (crash_consistency_test: the page cache outlives the process, so a
// save without the flush passes there); only a power cut would. So the real
// save runs under strace, and the trace must show the temporary file's bytes
// flushed to the device (fsync or fdatasync of its descriptor) after its last
// write and before it is renamed over lumid-state.json.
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

TEST(SaveFlush, TheTemporaryFileIsFlushedAfterItsLastWriteAndBeforeTheRename) {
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
    std::optional<std::string> temp_fd;  // the temporary file's descriptor while it is open
    std::optional<std::size_t> last_write, flush, rename;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        const bool is_open = c.name == "open" || c.name == "openat" || c.name == "creat";
        if (is_open && c.args.find("/lumid-state.tmp-") != std::string::npos && c.result >= 0) {
            temp_fd = std::to_string(c.result);
        } else if (temp_fd && first_arg(c.args) == *temp_fd) {
            if (c.name == "write" || c.name == "writev" || c.name == "pwrite64") last_write = i;
            if ((c.name == "fsync" || c.name == "fdatasync") && c.result == 0) flush = i;
            if (c.name == "close") temp_fd.reset();
        } else if (c.name.starts_with("rename") && c.args.find("lumid-state.tmp-") != std::string::npos &&
                   c.args.find("/lumid-state.json\"") != std::string::npos && c.result == 0) {
            rename = i;
        }
    }
    ASSERT_TRUE(last_write) << "no write to the temporary file";
    ASSERT_TRUE(rename) << "no rename of the temporary file over the state file";
    ASSERT_TRUE(flush) << "the temporary file was never flushed";
    EXPECT_GT(*flush, *last_write) << "flushed before its last write";
    EXPECT_LT(*flush, *rename) << "flushed after the rename";
}

}  // namespace
}  // namespace lumid::test
