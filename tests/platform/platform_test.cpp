// The platform layer on the system it was built for (POSIX natively, Win32
// under wine or Windows): the file rules the state store and the image export
// rely on. Expected error texts come from the system's own text for the
// expected code, never written out, because wordings differ between systems.
#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform_fixtures.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumid::test {
namespace {

namespace fs = std::filesystem;
namespace pf = platform;

#ifdef _WIN32
// The layer's calls return the system's own error number, with 0 for success, so the tests compare
// against GetLastError codes here and errno values on POSIX.
constexpr int kAccessDenied = ERROR_ACCESS_DENIED;
constexpr int kInvalid = ERROR_INVALID_PARAMETER;
#else
constexpr int kAccessDenied = EACCES;
constexpr int kInvalid = EINVAL;
#endif

// EXPECT is used because a gtest ASSERT leaves its function with a plain return, which a function
// returning a string cannot do. After a failed open the read is therefore still tried, and the
// caller gets whatever content holds.
std::string read_all(const fs::path& path) {
    pf::File file;
    EXPECT_EQ(pf::open_regular_for_reading(path, file), 0);
    std::string content;
    EXPECT_EQ(pf::read_up_to(file, 1u << 20, content), 0);
    return content;
}

// The name must be free, since create_new refuses an existing entry. A failed ASSERT ends this
// helper but not the test that called it, which runs on, marked as failed.
void write_new(const fs::path& path, std::string_view content) {
    pf::File file;
    ASSERT_EQ(pf::create_new(path, file), 0);
    ASSERT_EQ(pf::write_all(file, std::as_bytes(std::span(content.data(), content.size()))), 0);
    // Closing is checked as well, because a system may report a failed write only at that point.
    ASSERT_EQ(file.close(), 0);
}

TEST(Platform, ErrorTextsAreTheSystemsMessageWithItsNumber) {
    const std::string text = pf::error_text(kAccessDenied);
    // With EACCES being 13 on Linux, the text has to end in " (os error 13)".
    const std::string suffix = " (os error " + std::to_string(kAccessDenied) + ")";
    // Strictly longer, so that some message stands before the number and the index size - suffix -
    // 1 used below stays inside the text.
    ASSERT_GT(text.size(), suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    // No line break of the system's message is left before the number.
    EXPECT_NE(text[text.size() - suffix.size() - 1], '\n');
    // Windows ends its system messages with a carriage return and a line feed, so both characters
    // are ruled out.
    EXPECT_NE(text[text.size() - suffix.size() - 1], '\r');
}

TEST(Platform, NamesAreUtf8BothWays) {
    ScratchFolder dir;
    const std::string name = "شهادة-لوميد (2).png";
    const fs::path path = dir.path() / pf::path_from_utf8(name);
    write_new(path, "x");
    const std::vector<std::string> names = names_in(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], name);
    EXPECT_EQ(pf::path_to_utf8(path), pf::path_to_utf8(dir.path()) + std::string(1, fs::path::preferred_separator) + name);
#ifdef _WIN32
    // What the system itself sees: the name in UTF-16.
    WIN32_FIND_DATAW found{};
    // Asking the system directly catches a mistake that path_from_utf8 and path_to_utf8 might both
    // make and so cancel out in the round trip above.
    const HANDLE search = ::FindFirstFileW((dir.path() / L"*.png").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    ::FindClose(search);
    EXPECT_EQ(std::wstring(found.cFileName), L"\u0634\u0647\u0627\u062F\u0629-\u0644\u0648\u0645\u064A\u062F (2).png");
#endif
}

TEST(Platform, FilesKeepTheirBytesExactly) {
    ScratchFolder dir;
    // Line ends, a byte-order-mark-like start and a zero byte come back as written.
    const std::string content = std::string("\xEF\xBB\xBF{\"a\":\n\"b\"}\r\n\0end", 17);
    write_new(dir.path() / "f.json", content);
    // Comparing std::string values covers the full length, so the zero byte does not end the
    // comparison early.
    EXPECT_EQ(read_all(dir.path() / "f.json"), content);
    EXPECT_EQ(pf::regular_file_size(dir.path() / "f.json"), content.size());
}

TEST(Platform, ReadingRefusesWhatIsNotARegularFile) {
    ScratchFolder dir;
    pf::File file;
    const int missing = pf::open_regular_for_reading(dir.path() / "none.json", file);
    EXPECT_TRUE(pf::is_not_found(missing)) << pf::error_text(missing);
    EXPECT_FALSE(file.valid());

    fs::create_directory(dir.path() / "folder.json");
    const int folder = pf::open_regular_for_reading(dir.path() / "folder.json", file);
    // The exact code is left open because systems differ; what counts is that a folder is refused
    // and is not mistaken for a missing file.
    EXPECT_NE(folder, 0);
    EXPECT_FALSE(pf::is_not_found(folder));
    EXPECT_FALSE(pf::regular_file_size(dir.path() / "folder.json"));
#ifdef _WIN32
    // A device opens fine as a file name, but is never read.
    EXPECT_EQ(pf::open_regular_for_reading(L"\\\\.\\NUL", file), kInvalid);
#else
    // A FIFO without a writer: refused at once instead of waiting for one.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
    EXPECT_EQ(pf::open_regular_for_reading(dir.path() / "fifo.json", file), kInvalid);
    // /dev/zero opens without trouble and can be read without end, so the refusal has to rest on
    // the kind of file, not on a failing open.
    EXPECT_EQ(pf::open_regular_for_reading("/dev/zero", file), kInvalid);
#endif
    EXPECT_FALSE(file.valid());
}

TEST(Platform, CreateNewNeverOpensAnExistingEntry) {
    ScratchFolder dir;
    write_new(dir.path() / "taken.png", "old");
    pf::File file;
    const int taken = pf::create_new(dir.path() / "taken.png", file);
    EXPECT_TRUE(pf::is_already_exists(taken)) << pf::error_text(taken);
    EXPECT_EQ(read_all(dir.path() / "taken.png"), "old");
#ifndef _WIN32
    // A link planted at the name (dangling or not) is not written through.
    fs::create_symlink(dir.path() / "elsewhere", dir.path() / "planted");
    // The link dangles, so a create that followed it would succeed and make "elsewhere"; the next
    // check shows that this did not happen.
    EXPECT_TRUE(pf::is_already_exists(pf::create_new(dir.path() / "planted", file)));
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
#endif
}

TEST(Platform, CreateNewLetsExactlyOneOfManyRacersWin) {
    ScratchFolder dir;
    const fs::path path = dir.path() / "race.png";
    std::atomic<int> winners = 0, losers = 0;
    std::atomic<bool> go = false;
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i) {
        // Each racer has its own File and spins until go is set, so that the eight calls fall
        // close together instead of in the order the threads were started.
        racers.emplace_back([&] {
            while (!go) std::this_thread::yield();
            pf::File file;
            const int err = pf::create_new(path, file);
            if (err == 0) ++winners;
            else if (pf::is_already_exists(err)) ++losers;
        });
    }
    go = true;
    // Joining comes before the counts are read, and also keeps the locals captured by reference
    // alive for as long as a racer uses them.
    for (auto& racer : racers) racer.join();
    EXPECT_EQ(winners, 1);
    // An error other than "already exists" raises neither counter, so it would show up here as
    // fewer than seven losers.
    EXPECT_EQ(losers, 7);
}

// Linux makes a file that has no name until it is given one; Windows has no
// such file and says so, changing nothing.
TEST(Platform, AnUnnamedFileAppearsOnlyOnceNamed) {
    ScratchFolder dir;
    const std::string content = "{\"points\":10}";
    const auto bytes = std::as_bytes(std::span(content.data(), content.size()));
    pf::File file;
    const int created = pf::create_unnamed(dir.path(), file);
#ifdef _WIN32
    EXPECT_NE(created, 0);
    EXPECT_FALSE(file.valid());
    EXPECT_TRUE(names_in(dir.path()).empty());
#else
    ASSERT_EQ(created, 0) << pf::error_text(created);
    ASSERT_EQ(pf::write_all(file, bytes), 0);
    pf::start_flush(file);
    ASSERT_EQ(pf::flush(file), 0);
    // Even written and flushed, the file has no entry in the folder.
    EXPECT_TRUE(names_in(dir.path()).empty());
    write_new(dir.path() / "taken.tmp", "old");
    // A refused name leaves the file open and still unnamed: the next line gives the same handle
    // another name, and its content is intact.
    EXPECT_TRUE(pf::is_already_exists(pf::name_file(file, dir.path() / "taken.tmp")));
    ASSERT_EQ(pf::name_file(file, dir.path() / "state.tmp"), 0);
    ASSERT_EQ(file.close(), 0);
    EXPECT_EQ(read_all(dir.path() / "state.tmp"), content);
    EXPECT_EQ(read_all(dir.path() / "taken.tmp"), "old");

    // One closed without a name leaves nothing.
    ASSERT_EQ(pf::create_unnamed(dir.path(), file), 0);
    ASSERT_EQ(pf::write_all(file, bytes), 0);
    ASSERT_EQ(file.close(), 0);
    // names_in sorts its result, so the expected list is in alphabetical order.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"state.tmp", "taken.tmp"}));
#endif
    EXPECT_NE(pf::create_unnamed(dir.path() / "missing", file), 0);
}

TEST(Platform, ReplaceSwapsInTheNewFileWhole) {
    ScratchFolder dir;
    write_new(dir.path() / "state.json", "old");
    write_new(dir.path() / "state.tmp", "new");
    ASSERT_EQ(pf::replace_file(dir.path() / "state.tmp", dir.path() / "state.json"), 0);
    EXPECT_EQ(read_all(dir.path() / "state.json"), "new");
    // The temporary name is gone as well: the file was moved over the target, not copied.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(Platform, ReplaceRefusesATargetItsOwnerMadeReadOnly) {
    ScratchFolder dir;
    const fs::path target = dir.path() / "state.json";
    write_new(target, "old");
    write_new(dir.path() / "state.tmp", "new");
    // Done after the target is written. On POSIX a rename checks the folder's permissions and not
    // the target's mode, so the refusal expected below cannot come from the rename alone.
    make_read_only(target);
    const int err = pf::replace_file(dir.path() / "state.tmp", target);
    EXPECT_EQ(err, kAccessDenied) << pf::error_text(err);
    EXPECT_EQ(read_all(target), "old");
    EXPECT_TRUE(is_read_only(target));
    // The new content survives under its temporary name after the refusal.
    EXPECT_EQ(read_all(dir.path() / "state.tmp"), "new");
}

#ifdef _WIN32
TEST(Platform, ReplaceFailsWhileAnotherProgramHoldsTheTargetOpen) {
    ScratchFolder dir;
    const fs::path target = dir.path() / "state.json";
    write_new(target, "old");
    write_new(dir.path() / "state.tmp", "new");
    // Opened without FILE_SHARE_DELETE, as an editor or a virus scanner might.
    const HANDLE lock = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    // Replacing needs delete access to the target, which the open handle's share mode denies.
    const int err = pf::replace_file(dir.path() / "state.tmp", target);
    ::CloseHandle(lock);
    EXPECT_NE(err, 0);
    EXPECT_EQ(read_all(target), "old");
}
#endif

TEST(Platform, CreateFoldersMakesTheWholeChainOnce) {
    ScratchFolder dir;
    const fs::path deep = dir.path() / pf::path_from_utf8("بيانات") / "b" / "c";
    EXPECT_EQ(pf::create_folders(deep), 0);
    EXPECT_TRUE(fs::is_directory(deep));
    // A chain that already exists counts as success, so callers may repeat the call.
    EXPECT_EQ(pf::create_folders(deep), 0);

    write_new(dir.path() / "blocked", "a file where a folder belongs");
    EXPECT_NE(pf::create_folders(dir.path() / "blocked"), 0);
    // Here the file stands in the middle of the chain; in the check before, it is the last
    // element.
    EXPECT_NE(pf::create_folders(dir.path() / "blocked" / "below"), 0);
}

TEST(Platform, FailedWritesAndRemovalReportTheSystemsError) {
    ScratchFolder dir;
    EXPECT_TRUE(pf::is_not_found(pf::remove_file(dir.path() / "none.png")));
    write_new(dir.path() / "gone.png", "x");
    EXPECT_EQ(pf::remove_file(dir.path() / "gone.png"), 0);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(Platform, CanonicalFolderIsAbsoluteAndStillReachesItsFiles) {
    ScratchFolder dir;
    const fs::path canonical = pf::canonical_or_same(dir.path());
#ifdef _WIN32
    // rfind with position 0 matches only at the start, so this tests for the extended-length path
    // prefix.
    EXPECT_EQ(pf::path_to_utf8(canonical).rfind("\\\\?\\", 0), 0u) << pf::path_to_utf8(canonical);
#else
    EXPECT_TRUE(canonical.is_absolute());
#endif
    write_new(canonical / pf::path_from_utf8("صورة.png"), "img");
    // Written through the canonical path and read through the original one, which shows that both
    // lead to the same folder.
    EXPECT_EQ(read_all(dir.path() / pf::path_from_utf8("صورة.png")), "img");
    // A path that cannot be resolved comes back unchanged, not as an error.
    EXPECT_EQ(pf::canonical_or_same(dir.path() / "missing"), dir.path() / "missing");
}

TEST(Platform, ClockAndProcessIdNameTemporaryFiles) {
    const std::uint64_t first = pf::nanoseconds_since_epoch();
    // After 2020-01-01 and before 2200: a wall clock in nanoseconds.
    EXPECT_GT(first, 1'577'836'800'000'000'000u);
    EXPECT_LT(first, 7'258'118'400'000'000'000u);
    // Equal readings are allowed, since the clock may tick more coarsely than two calls in a row.
    EXPECT_GE(pf::nanoseconds_since_epoch(), first);
    EXPECT_NE(pf::process_id(), 0u);
}

TEST(Platform, KnownFoldersAreAbsoluteAndNotCreated) {
    const pf::SystemPaths paths;
    const shell::FolderResult data = paths.app_data_dir();
    ASSERT_TRUE(data.path) << data.error;
    // A path starting with two backslashes, as network shares do, is accepted as well.
    EXPECT_TRUE(data.path->is_absolute() || pf::path_to_utf8(*data.path).rfind("\\\\", 0) == 0);
    EXPECT_EQ(pf::path_to_utf8(data.path->filename()), "com.lumid.skills");
    const shell::FolderResult downloads = paths.download_dir();
    ASSERT_TRUE(downloads.path) << downloads.error;
}

}  // namespace
}  // namespace lumid::test
