// Writing exported images into the downloads folder.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <sys/resource.h>
#include <string>
#include <vector>

#include "command_fixtures.h"
#include "commands/file_export.h"
#include "expected_texts.h"

namespace lumid::test {
namespace {

namespace ex = expected;
using Bytes = std::vector<std::uint8_t>;
// Ten MiB (10 × 1024 × 1024), inclusive: data of exactly this size is written, one byte more is
// refused.
constexpr std::size_t kLimit = 10'485'760;
// The tests spell out the numbered variants of this name by hand, "(2)" and so on, so a new name
// here must go into those literals too.
const std::string kCertificate = "شهادة-لوميد.png";

// gtest builds a new fixture for each test, so every test starts with its own FakeApp whose
// downloads folder does not exist yet. Tests that place entries there create it first; the refusal
// tests check that it is still absent afterwards.
class SaveFile : public ::testing::Test {
protected:
    FakeApp app;
    // The PNG signature plus a NUL and a 0xFF byte, not a whole image. A write that stopped at the
    // NUL or changed line ends would fail the comparison in expect_saved.
    const Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0xFF};

    shell::CommandReply save(std::string_view name, const Bytes& data) {
        return commands::save_file(name, data, app);
    }
    // Saves and checks that the answer is the written file's full path.
    fs::path expect_saved(std::string_view name, const Bytes& data) {
        // Uses EXPECT, not ASSERT, because gtest's ASSERT macros cannot be used in a function that
        // returns a value. After a refusal the empty path goes back, so the caller's path
        // comparison fails as well.
        const auto reply = save(name, data);
        EXPECT_TRUE(reply.ok) << reply.error;
        if (!reply.ok) return {};
        const fs::path written = reply.value.get<std::string>();
        EXPECT_TRUE(written.is_absolute());
        EXPECT_EQ(read_file(written), std::string(data.begin(), data.end()));
        return written;
    }
    // Compares the whole text, so a system error's wording and number at its end count too.
    void expect_failure(const shell::CommandReply& reply, const std::string& text) {
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.error, text);
    }
};

TEST_F(SaveFile, WritesIntoTheDownloadsFolderAndNumbersLaterCopies) {
    EXPECT_EQ(expect_saved(kCertificate, png), app.downloads_dir() / kCertificate);
    EXPECT_EQ(expect_saved(kCertificate, png), app.downloads_dir() / "شهادة-لوميد (2).png");
    // Other data under the same name still gets the next number: the name decides, not the
    // content. The check below shows that the first file kept its bytes.
    EXPECT_EQ(expect_saved(kCertificate, {1, 2}), app.downloads_dir() / "شهادة-لوميد (3).png");
    EXPECT_EQ(read_file(app.downloads_dir() / kCertificate), std::string(png.begin(), png.end()));
}

TEST_F(SaveFile, SavesUnderTheTrimmedName) {
    // The spaces at both ends go, while the upper-case extension is accepted and kept as written.
    EXPECT_EQ(expect_saved("  photo.PNG  ", png), app.downloads_dir() / "photo.PNG");
}

TEST_F(SaveFile, EntriesOfAnyKindCountAsTaken) {
    // A folder, a dangling link and a file take the first three names, so the save must land on
    // "(4)". fs::exists follows links and answers false for the dangling one, so a test for free
    // names built on it would take "(2)" for free.
    fs::create_directories(app.downloads_dir() / "x.png");
    fs::create_symlink(app.root / "nowhere", app.downloads_dir() / "x (2).png");
    write_file(app.downloads_dir() / "x (3).png", "kept");
    EXPECT_EQ(expect_saved("x.png", png), app.downloads_dir() / "x (4).png");
    // The dangling link was not followed.
    EXPECT_FALSE(fs::exists(app.root / "nowhere"));
    EXPECT_EQ(read_file(app.downloads_dir() / "x (3).png"), "kept");
}

TEST_F(SaveFile, FailsWhenTheNameAndAll99AlternativesAreTaken) {
    fs::create_directories(app.downloads_dir());
    write_file(app.downloads_dir() / kCertificate, "old");
    // Numbers 2 to 100 make 99 alternatives; with the plain name that is 100 files, the count
    // checked below.
    for (int n = 2; n <= 100; ++n) {
        write_file(app.downloads_dir() / ("شهادة-لوميد (" + std::to_string(n) + ").png"), "old");
    }
    expect_failure(save(kCertificate, png), ex::kNoFreeName);
    const auto names = list_names(app.downloads_dir());
    EXPECT_EQ(names.size(), 100u);
    // No file may have been overwritten in the search for a free name.
    for (const auto& name : names) EXPECT_EQ(read_file(app.downloads_dir() / name), "old") << name;
}

TEST_F(SaveFile, UsesTheLastAlternativeWhenOnlyItIsFree) {
    fs::create_directories(app.downloads_dir());
    write_file(app.downloads_dir() / "a.jpg", "old");
    // Stops at 99, one short of the test above, so "(100)" is the one name left.
    for (int n = 2; n <= 99; ++n) {
        write_file(app.downloads_dir() / ("a (" + std::to_string(n) + ").jpg"), "old");
    }
    EXPECT_EQ(expect_saved("a.jpg", png), app.downloads_dir() / "a (100).jpg");
}

TEST_F(SaveFile, WritesUpToTheSizeLimitAndRefusesOneByteMoreBeforeTheName) {
    EXPECT_EQ(fs::file_size(expect_saved("big.png", Bytes(kLimit, 7))), kLimit);
    const Bytes too_big(kLimit + 1, 7);
    // An empty name is an error of its own, so getting the size error here shows that the size is
    // checked first.
    expect_failure(save("", too_big), ex::kFileTooLarge);
    expect_failure(save("other.png", too_big), ex::kFileTooLarge);
    EXPECT_EQ(list_names(app.downloads_dir()), std::vector<std::string>{"big.png"});
}

TEST_F(SaveFile, WritesAnEmptyFileForEmptyData) {
    // Empty data is fine under an image name; under ".json" it is refused, as no JSON value is
    // empty.
    EXPECT_EQ(fs::file_size(expect_saved("empty.jpeg", {})), 0u);
}

// A progress backup: JSON text under a ".json" name, numbered like an image.
TEST_F(SaveFile, WritesAProgressBackupAndNumbersLaterCopies) {
    const std::string backup = "نسخة-تقدم-لوميد.json";
    const std::string doc = R"({"profile":{"name":"سارة"},"points":120,"saveCount":7})";
    const Bytes bytes(doc.begin(), doc.end());
    EXPECT_EQ(expect_saved(backup, bytes), app.downloads_dir() / backup);
    EXPECT_EQ(expect_saved(backup, bytes), app.downloads_dir() / "نسخة-تقدم-لوميد (2).json");
    // The extension counts in upper case as well, and the JSON value may be an array rather than
    // an object.
    EXPECT_EQ(expect_saved("x.JSON", Bytes{'[', ']'}), app.downloads_dir() / "x.JSON");
}

// Under a ".json" name only one JSON value in UTF-8 is written; the refusal
// comes before the downloads folder is touched.
TEST_F(SaveFile, RefusesABackupThatIsNotJson) {
    const std::string cut = R"({"points":12)";
    // Well-formed JSON but for the 0xFF byte, which cannot occur in UTF-8.
    const std::string not_utf8 = "\"\xFF\"";
    // The fourth case is valid JSON behind a byte order mark. nlohmann's parser skips such a mark,
    // so a plain parse would let it through.
    for (const Bytes& data : {Bytes{}, Bytes(cut.begin(), cut.end()), Bytes(not_utf8.begin(), not_utf8.end()),
                              Bytes{0xEF, 0xBB, 0xBF, '{', '}'}, png}) {
        expect_failure(save("backup.json", data), ex::kStateNotJson);
    }
    EXPECT_FALSE(fs::exists(app.downloads_dir()));
}

TEST_F(SaveFile, ARefusedNameTouchesNothing) {
    // In order: an empty name, an extension that is not accepted, a path out of the folder, a
    // Windows device name, and a dot at the end.
    for (const char* name : {"", "photo.gif", "../x.png", "NUL.png", "photo.png."}) {
        EXPECT_FALSE(save(name, png).ok) << name;
    }
    EXPECT_FALSE(fs::exists(app.downloads_dir()));
}

TEST_F(SaveFile, CreatesMissingDownloadsFolders) {
    // The pair holds the folder or, when there is none, the text of the reason. Several levels are
    // missing here, so creating just the last one would fail.
    app.paths_.downloads = {app.root / "home" / "user" / "Downloads", {}};
    EXPECT_EQ(expect_saved("a.png", png), app.root / "home" / "user" / "Downloads" / "a.png");
}

TEST_F(SaveFile, ReportsADownloadsFolderThatCannotBeDetermined) {
    app.paths_.downloads = {std::nullopt, "unknown path"};
    expect_failure(save("a.png", png), ex::kDownloadsUnknown + "unknown path");
}

TEST_F(SaveFile, ReportsADownloadsFolderThatCannotBeCreated) {
    // With a plain file at the folder's path, creating the folder fails with EEXIST, which is 17
    // on Linux.
    write_file(app.downloads_dir(), "a file where the folder belongs");
    expect_failure(save("a.png", png), ex::kDownloadsCreate + "File exists (os error 17)");
}

TEST_F(SaveFile, AnswersThePathInsideTheCanonicalFolder) {
    fs::create_directories(app.root / "real");
    fs::create_directory_symlink(app.root / "real", app.root / "link");
    app.paths_.downloads = {app.root / "link", {}};
    // The answer names the link's target, not the link. The expected path is made canonical too,
    // since the root itself may lie behind a link.
    EXPECT_EQ(expect_saved("a.png", png), fs::canonical(app.root / "real") / "a.png");
}

TEST_F(SaveFile, AnswersAFolderNameThatIsNotUtf8WithReplacementCharacters) {
    // Linux allows the byte 0xFF in a file name, but the answer is JSON text and must be UTF-8.
    // The file is written under the real bytes and U+FFFD stands in the answer, so the answered
    // path does not lead to the file and expect_saved cannot be used.
    app.paths_.downloads = {app.root / "d\xFF", {}};
    const auto reply = save("a.png", png);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value, (fs::canonical(app.root.path()) / "d\uFFFD" / "a.png").string());
    EXPECT_TRUE(fs::exists(app.root / "d\xFF" / "a.png"));
}

TEST_F(SaveFile, ReportsAFileThatCannotBeCreated) {
    // 96 four-byte characters pass the 100-character rule but exceed the file
    // system's limit for one name.
    std::string name;
    // With ".png" the name has exactly 100 characters but 96 × 4 + 4 = 388 bytes, above the 255
    // that common Linux file systems allow.
    for (int i = 0; i < 96; ++i) name += "😀";
    expect_failure(save(name + ".png", png), ex::kFileSave + "File name too long (os error 36)");
}

TEST_F(SaveFile, ReportsAFolderThatCannotBeWritten) {
    if (ignores_permissions()) GTEST_SKIP() << "permission bits do not bind this user";
    fs::create_directories(app.downloads_dir());
    // Without the write bit the folder can be entered and listed, but no file can be made in it.
    // It already exists, so the error comes from creating the file, not the folder.
    fs::permissions(app.downloads_dir(), fs::perms::owner_read | fs::perms::owner_exec);
    expect_failure(save("a.png", png), ex::kFileSave + "Permission denied (os error 13)");
}

// A write that fails half-way (here the process's file-size limit, as a full
// disk would) leaves no partial image behind under the name it took.
TEST_F(SaveFile, AFailedWriteRemovesItsPartialFile) {
    // Takes the plain name first, so the failing save below works under "(2)" and the last check
    // can tell the two files apart.
    expect_saved(kCertificate, png);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG (27)
    // instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Lowers just the soft limit, which an unprivileged process may raise again up to the hard
    // one.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so nothing may return early before it is restored,
    // and the reply is checked after that. 64 KiB is well past 4096 bytes, so the write breaks off
    // in the middle.
    const auto reply = save(kCertificate, Bytes(64 * 1024, 0x50));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    // Comes after the limit is back: with the default action in place and the low limit still set,
    // another long write would end the test run.
    std::signal(SIGXFSZ, old_handler);

    expect_failure(reply, ex::kFileSave + "File too large (os error 27)");
    EXPECT_EQ(list_names(app.downloads_dir()), std::vector<std::string>{kCertificate});
}

}  // namespace
}  // namespace lumid::test
