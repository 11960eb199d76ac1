// The state store and the image export on Win32: UTF-16 names, bytes kept
// exactly (no CR LF), the read-only attribute and locked files, the extended-
// length answer path, and the system's own texts for the expected codes
// (wine's wording differs from Windows', so no text is written out here).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/file_export.h"
#include "commands/state_store.h"
#include "expected_texts.h"
#include "platform/platform.h"
#include "platform_fixtures.h"

namespace lumid::test {
namespace {

namespace ex = expected;
namespace fs = std::filesystem;
namespace pf = platform;
using Bytes = std::vector<std::uint8_t>;

// One object stands in for both the folder lookup and the link opener, so Win32App can hand out
// the same instance for each.
class FixedPaths final : public shell::PathService, public shell::UrlOpener {
public:
    // Public and mutable, so a test can redirect or break a folder after construction, as the
    // unknown-path and full-disk tests do.
    shell::FolderResult data, downloads;
    shell::FolderResult app_data_dir() const override { return data; }
    shell::FolderResult download_dir() const override { return downloads; }
    std::optional<std::string> open(const std::string&) const override { return "not here"; }
};

// Each instance points the commands at paths below its own scratch folder. The constructor only
// names the data and download folders; a test that puts files there directly has to create them
// first.
class Win32App final : public shell::AppHandle {
public:
    ScratchFolder root;
    FixedPaths fixed;
    Win32App() {
        fixed.data = {root.path() / L"AppData" / L"Roaming" / L"com.lumid.skills", {}};
        fixed.downloads = {root.path() / L"Downloads", {}};
    }
    const shell::PathService& paths() const override { return fixed; }
    const shell::UrlOpener& opener() const override { return fixed; }
    // Dereferences the optional, so it must not be called once a test has set the path to nullopt.
    fs::path data_dir() const { return *fixed.data.path; }
    fs::path downloads_dir() const { return *fixed.downloads.path; }
    fs::path state_file() const { return data_dir() / L"lumid-state.json"; }
};

// Uses EXPECT because gtest's ASSERT macros only compile in functions returning void. A failed
// open is therefore recorded and the read is still attempted. Reading is capped at 16 MiB.
std::string read_bytes(const fs::path& path) {
    pf::File file;
    EXPECT_EQ(pf::open_regular_for_reading(path, file), 0) << pf::path_to_utf8(path);
    std::string content;
    EXPECT_EQ(pf::read_up_to(file, 16u << 20, content), 0);
    return content;
}

// Holds Arabic text and a raw line feed between two members, so one value shows up both a wrong
// text encoding and a line-end translation.
const std::string kState = "{\"profile\":{\"name\":\"ليلى\"},\n\"points\":420}";
const std::string kCertificate = "شهادة-لوميد.png";

TEST(Win32StateStore, SavesTheTextByteForByteAndLoadsItBack) {
    Win32App app;
    // Nothing has been saved yet: a missing state file loads as null, not as an error.
    EXPECT_TRUE(commands::load_state(app).value.is_null());
    const auto saved = commands::save_state(kState, app);
    ASSERT_TRUE(saved.ok) << saved.error;
    // Binary all the way: the line feed stays one byte, no CR is added.
    EXPECT_EQ(read_bytes(app.state_file()), kState);
    EXPECT_EQ(commands::load_state(app).value, kState);
    // The state file being alone in the folder shows that a successful save leaves no temporary
    // file behind.
    EXPECT_EQ(names_in(app.data_dir()), std::vector<std::string>{"lumid-state.json"});
}

TEST(Win32StateStore, AReadOnlyStateFileIsNotReplaced) {
    Win32App app;
    ASSERT_TRUE(commands::save_state(kState, app).ok);
    make_read_only(app.state_file());
    const auto reply = commands::save_state("{\"points\":430}", app);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, ex::kStateSave + pf::error_text(ERROR_ACCESS_DENIED));
    EXPECT_EQ(read_bytes(app.state_file()), kState);
    // The failed save must not have cleared the attribute on its way.
    EXPECT_TRUE(is_read_only(app.state_file()));
    // The failed save's temporary file stays, under its own name.
    const auto names = names_in(app.data_dir());
    // The index below relies on the listing's order: "lumid-state.json" comes before
    // "lumid-state.tmp-..." because 'j' sorts before 't'.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].rfind("lumid-state.tmp-" + std::to_string(::GetCurrentProcessId()) + "-", 0), 0u) << names[1];
}

TEST(Win32StateStore, AStateFileLockedByAnotherProgramIsNotReplaced) {
    Win32App app;
    ASSERT_TRUE(commands::save_state(kState, app).ok);
    // Sharing only reads means that, while this handle is open, Windows refuses others write or
    // delete access, which replacing the file needs.
    const HANDLE lock = ::CreateFileW(app.state_file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    const auto reply = commands::save_state("{\"points\":430}", app);
    ::CloseHandle(lock);
    EXPECT_FALSE(reply.ok);
    // Only the prefix is compared here; the system's text after it is left open, unlike in the
    // read-only case.
    EXPECT_EQ(reply.error.rfind(ex::kStateSave, 0), 0u) << reply.error;
    EXPECT_EQ(read_bytes(app.state_file()), kState);
}

TEST(Win32StateStore, FailuresCarryTheSystemsTextForTheirCode) {
    Win32App app;
    // A folder where the state file belongs cannot be opened as a file.
    fs::create_directories(app.state_file());
    auto reply = commands::load_state(app);
    EXPECT_EQ(reply.error, ex::kStateRead + pf::error_text(ERROR_ACCESS_DENIED));

    // A file where the data folder belongs.
    Win32App blocked;
    // Only the parent is created, leaving the data folder's own name free for the plain file made
    // next.
    fs::create_directories(blocked.data_dir().parent_path());
    { std::FILE* f = _wfopen(blocked.data_dir().c_str(), L"wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
    EXPECT_EQ(commands::save_state("{}", blocked).error, ex::kDataFolderCreate + pf::error_text(ERROR_ALREADY_EXISTS));
    // Loading reports the same folder error as saving, since it too makes sure of the data folder
    // before it looks for the file.
    EXPECT_EQ(commands::load_state(blocked).error, ex::kDataFolderCreate + pf::error_text(ERROR_ALREADY_EXISTS));

    Win32App unknown;
    unknown.fixed.data = {std::nullopt, "unknown path"};
    EXPECT_EQ(commands::load_state(unknown).error, ex::kDataFolderUnknown + "unknown path");
}

TEST(Win32StateStore, LoadAnswersNullForOversizedAndBrokenFilesAndRefusesBadUtf8) {
    Win32App app;
    ASSERT_EQ(pf::create_folders(app.data_dir()), 0);
    // Removes the previous content first because create_new fails on an existing name; on the
    // first call there is nothing to remove, so that result is ignored. A failed ASSERT in here
    // leaves only the lambda, not the test.
    const auto put = [&](const std::string& content) {
        pf::remove_file(app.state_file());
        pf::File file;
        ASSERT_EQ(pf::create_new(app.state_file(), file), 0);
        ASSERT_EQ(pf::write_all(file, std::as_bytes(std::span(content.data(), content.size()))), 0);
    };
    // 1,048,577 bytes is one more than 1 MiB (1,048,576).
    put(std::string(1'048'577, ' '));
    EXPECT_TRUE(commands::load_state(app).value.is_null());
    put("{\"cut\": ");
    EXPECT_TRUE(commands::load_state(app).value.is_null());
    // C3 opens a two-byte UTF-8 sequence, but 28 is '(' and not a continuation byte (80 to BF).
    // This gives an error, where the cut-off JSON above gives null.
    put("\"\xC3\x28\"");
    EXPECT_EQ(commands::load_state(app).error, ex::kStateRead + "stream did not contain valid UTF-8");
    put("[1,2]");
    EXPECT_EQ(commands::load_state(app).value, "[1,2]");
}

TEST(Win32SaveFile, ArabicNamesAreWrittenInUtf16AndAnsweredInTheExtendedForm) {
    Win32App app;
    // Contains CR LF, 1A, a zero byte and FF, which text-mode writing or zero-terminated handling
    // would damage.
    const Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0xFF};
    const auto first = commands::save_file(kCertificate, png, app);
    ASSERT_TRUE(first.ok) << first.error;
    const std::string answer = first.value.get<std::string>();
    // The canonical folder's form: \\?\ then the drive.
    EXPECT_EQ(answer.rfind("\\\\?\\", 0), 0u) << answer;
    // The compared tail includes the backslash, so the whole file name must match, not just its
    // ending.
    EXPECT_EQ(answer.substr(answer.size() - kCertificate.size() - 1), "\\" + kCertificate);
    EXPECT_EQ(read_bytes(pf::path_from_utf8(answer)), std::string(png.begin(), png.end()));

    // The surrounding spaces are trimmed, so the name collides with the first file and " (2)" goes
    // in before the extension.
    const auto second = commands::save_file("  " + kCertificate + "  ", png, app);
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(names_in(app.downloads_dir()), (std::vector<std::string>{"شهادة-لوميد (2).png", kCertificate}));
    // The file system itself holds the UTF-16 name.
    const fs::path expected = app.downloads_dir() / L"\u0634\u0647\u0627\u062F\u0629-\u0644\u0648\u0645\u064A\u062F (2).png";
    // Asks Windows directly with an escaped wide name, so the check does not depend on the UTF-8
    // conversion helpers.
    EXPECT_NE(::GetFileAttributesW(expected.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Win32SaveFile, NeverReplacesAFileAndFailsWhenAllNamesAreTaken) {
    Win32App app;
    ASSERT_EQ(pf::create_folders(app.downloads_dir()), 0);
    const auto touch = [&](const std::string& name) {
        pf::File file;
        ASSERT_EQ(pf::create_new(app.downloads_dir() / pf::path_from_utf8(name), file), 0);
    };
    touch("x.png");
    // Together with x.png this takes 99 names and leaves "x (100).png" as the last candidate. The
    // first save gets it and the next one fails, with 100 files in the folder.
    for (int n = 2; n <= 99; ++n) touch("x (" + std::to_string(n) + ").png");
    const auto last = commands::save_file("x.png", {1, 2, 3}, app);
    ASSERT_TRUE(last.ok) << last.error;
    EXPECT_EQ(pf::path_to_utf8(pf::path_from_utf8(last.value.get<std::string>()).filename()), "x (100).png");
    const auto none = commands::save_file("x.png", {1}, app);
    EXPECT_EQ(none.error, ex::kNoFreeName);
    EXPECT_EQ(names_in(app.downloads_dir()).size(), 100u);
    // Still empty, as touch left it: neither save wrote into the existing file.
    EXPECT_EQ(read_bytes(app.downloads_dir() / L"x.png"), "");
}

TEST(Win32SaveFile, RefusalsComeBeforeTheDiskIsTouched) {
    Win32App app;
    // Covers reserved device names in either case and with a space before the dot, a drive prefix,
    // path separators, a parent step and a wildcard.
    for (const char* name : {"CON.png", "nul.jpeg", "com1 .png", "C:x.png", "a\\b.png", "..\\x.png", "x?.png"}) {
        EXPECT_FALSE(commands::save_file(name, {1}, app).ok) << name;
    }
    // Not even the download folder was created, so the name check runs ahead of that step too.
    EXPECT_FALSE(fs::exists(app.downloads_dir()));
}

// A disk that fills up during the write (scripts/test-windows mounts a small
// full volume and names it): the failure carries the system's text, and the
// partial file is removed again.
TEST(Win32SaveFile, AFailedWriteOnAFullDiskRemovesItsPartialFile) {
    const char* volume = std::getenv("LUMID_TEST_FULL_VOLUME");
    if (volume == nullptr || *volume == '\0') GTEST_SKIP() << "no full volume given (scripts/test-windows gives one)";
    Win32App app;
    app.fixed.downloads = {pf::path_from_utf8(volume) / L"Downloads", {}};
    ASSERT_EQ(pf::create_folders(app.downloads_dir()), 0);
    // Compared with the listing after the failure, so files already on the volume do not matter.
    const auto before = names_in(app.downloads_dir());
    // The 1 MiB of data has to exceed the volume's free space, or the write would succeed and the
    // test fail.
    const auto reply = commands::save_file(kCertificate, Bytes(1u << 20, 0x50), app);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, ex::kFileSave + pf::error_text(ERROR_DISK_FULL));
    EXPECT_EQ(names_in(app.downloads_dir()), before);
}

}  // namespace
}  // namespace lumid::test
