// Loading and saving the state file: limits, JSON checks, folder handling and
// what survives a failed save.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_fixtures.h"
#include "expected_texts.h"
#include "platform/platform.h"

namespace lumid::test {
namespace {

namespace ex = expected;
// One mebibyte, 1024 * 1024 bytes, counted in bytes and not characters. A text of exactly this
// size is still saved and loaded.
constexpr std::size_t kLimit = 1'048'576;

// A JSON text of exactly `bytes` bytes.
std::string json_of_size(std::size_t bytes) {
    // The quotes overwrite two of the letters, so the size stays exact: 5 gives "aaa" with its
    // quotes. `bytes` must be at least 2; with 1 both writes hit the same byte and leave a lone
    // quote.
    std::string text(bytes, 'a');
    text.front() = '"';
    text.back() = '"';
    return text;
}

// A depth of 2 gives [[]]. The text takes two bytes a level, 258 for 129 levels, so only its depth
// can get it refused, not its size.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// GoogleTest builds a new fixture, and with it a new FakeApp, for every test. The tests reach the
// store by command name, as a caller would, and then look at the folder on disk.
class StateStore : public ::testing::Test {
protected:
    FakeApp app;
    fs::path state_file() const { return app.data_dir() / "lumid-state.json"; }

    shell::CommandReply save(const std::string& state) { return app.call("save_state", {{"state", state}}); }
    shell::CommandReply load() { return app.call("load_state"); }

    // A failed ASSERT here leaves only this helper; the test that called it goes on.
    void expect_saved(const std::string& state) {
        const auto reply = save(state);
        ASSERT_TRUE(reply.ok) << reply.error;
        EXPECT_TRUE(reply.value.is_null());
        EXPECT_EQ(read_file(state_file()), state);
    }
    void expect_failure(const shell::CommandReply& reply, const std::string& text) {
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.error, text);
    }
    // Writes around save_state, so that a test can place content that a save would refuse. The
    // folder is made first because no save may have done it yet.
    void put_state_file(std::string_view content) {
        fs::create_directories(app.data_dir());
        write_file(state_file(), content);
    }
};

// A missing state is no failure: the reply is ok and null.
TEST_F(StateStore, LoadWithoutAFolderCreatesItAndAnswersNull) {
    const auto reply = load();
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_TRUE(reply.value.is_null());
    EXPECT_TRUE(fs::is_directory(app.data_dir()));
}

TEST_F(StateStore, SaveCreatesTheFolderAndLoadAnswersTheTextUnchanged) {
    // The white space around and inside the object shows that the text comes back byte for byte.
    // Parsing it and writing it out again would lose the spaces and line breaks.
    const std::string state = " {\"profile\": {\"name\": \"سارة\"},\n \"points\": 40} \n";
    expect_saved(state);
    EXPECT_EQ(list_names(app.data_dir()), std::vector<std::string>{"lumid-state.json"});
    const auto reply = load();
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value, state);
}

TEST_F(StateStore, ASaveReplacesTheWholeFile) {
    // Two bytes after 5000: a save that wrote over the old file without shortening it would leave
    // 4998 old bytes behind the new text.
    expect_saved(json_of_size(5000));
    expect_saved("{}");
}

TEST_F(StateStore, SavesUpToTheLimitAndRefusesOneByteMore) {
    expect_saved("[1]");
    expect_saved(json_of_size(kLimit));
    expect_failure(save(json_of_size(kLimit + 1)), ex::kStateTooLarge);
    EXPECT_EQ(read_file(state_file()), json_of_size(kLimit));
}

TEST_F(StateStore, SizeIsCheckedBeforeSyntax) {
    // Unclosed brackets one byte over the limit break both rules, so the error text tells which
    // check came first.
    expect_failure(save(std::string(kLimit + 1, '[')), ex::kStateTooLarge);
}

TEST_F(StateStore, RefusesTextThatIsNotJsonWithoutCreatingTheFolder) {
    for (const std::string& state : {std::string(), std::string("{\"a\":"), std::string("{} x"),
                                     nested_arrays(129), std::string("\xEF\xBB\xBF{}")}) {
        expect_failure(save(state), ex::kStateNotJson);
    }
    // The whole tree under the root is looked at, not just the state file: a refused first save
    // must not leave even an empty folder.
    EXPECT_FALSE(fs::exists(app.root / "data"));
}

// Into an existing folder the text is written before its check ends; what is
// refused must still leave the folder as it was, to the entry and the time.
TEST_F(StateStore, RefusedTextLeavesAnExistingFolderAsItWas) {
    put_state_file("{\"old\":true}");
    // Exactly at the limit, so the size check lets it through and the syntax check has to refuse
    // it.
    std::string long_broken = json_of_size(kLimit);
    long_broken.back() = 'a';  // a string that never closes, found at the last byte
    // Taken after the state file is in place, since creating that file changes the folder's time
    // too.
    struct stat before {};
    ASSERT_EQ(::stat(app.data_dir().c_str(), &before), 0);
    for (const std::string& state : {std::string(), std::string("{\"a\":"), long_broken}) {
        SCOPED_TRACE(state.size());
        expect_failure(save(state), ex::kStateNotJson);
        EXPECT_EQ(list_names(app.data_dir()), std::vector<std::string>{"lumid-state.json"});
        EXPECT_EQ(read_file(state_file()), "{\"old\":true}");
    }
    // A folder's modification time moves when an entry is added, renamed or removed. Comparing it
    // can reveal a temporary name that was made and deleted again, which the list of names would
    // miss.
    struct stat after {};
    ASSERT_EQ(::stat(app.data_dir().c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(StateStore, ASaveIntoAnExistingFolderGivesTheFileTheModeOfANewOne) {
    expect_saved("{\"first\":true}");  // the folder is made here
    struct stat first {};
    ASSERT_EQ(::stat(state_file().c_str(), &first), 0);
    expect_saved("{\"second\":true}");
    struct stat second {};
    ASSERT_EQ(::stat(state_file().c_str(), &second), 0);
    EXPECT_EQ(second.st_mode, first.st_mode);
    // A new inode means that the save put another file in place of the old one instead of writing
    // into it. The old file still exists while the new one is written, so its number cannot be
    // reused.
    EXPECT_NE(second.st_ino, first.st_ino);
    EXPECT_EQ(list_names(app.data_dir()), std::vector<std::string>{"lumid-state.json"});
}

// A write that fails on the way: the text that is not JSON is still refused
// as such, and a failed save of JSON leaves no file behind.
TEST_F(StateStore, AFailedWriteIsReportedAfterTheCheckAndLeavesNoFile) {
    put_state_file("{\"old\":true}");
    {
        // A result of 0 means that the folder's file system can hold a file without a name. The
        // inner block ends the probe's life before the limit is lowered.
        platform::File probe;
        if (platform::create_unnamed(app.data_dir(), probe) != 0) {
            GTEST_SKIP() << "this file system has no unnamed files; saves check first";
        }
    }
    // Files of this process may grow to 1000 bytes; past that a write fails
    // with "File too large" instead of raising the signal.
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered. A process may raise that again up to its hard limit without
    // privileges, so the old value can be put back.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Both texts are 5000 bytes, so both writes run into the 1000 byte limit and only the JSON
    // check can tell them apart.
    std::string broken = json_of_size(5000);
    broken.back() = 'a';
    // The replies are only stored here and judged after the limit is lifted. The limit binds the
    // whole process, and an assertion that left the test early would keep it in force for later
    // tests.
    const auto refused = save(broken);
    const auto failed = save(json_of_size(5000));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);

    expect_failure(refused, ex::kStateNotJson);
    expect_failure(failed, ex::kStateSave + "File too large (os error 27)");
    EXPECT_EQ(list_names(app.data_dir()), std::vector<std::string>{"lumid-state.json"});
    EXPECT_EQ(read_file(state_file()), "{\"old\":true}");
}

TEST_F(StateStore, AcceptsAnySingleJsonValueUpTo128Levels) {
    // 128 levels is the deepest nesting accepted; 129 is refused in the tests of refused text and
    // of loading.
    for (const std::string& state : {std::string("[1,2]"), std::string("42"), std::string("null"),
                                     std::string("\"نص\""), nested_arrays(128)}) {
        expect_saved(state);
    }
}

TEST_F(StateStore, LoadAnswersAnyJsonTextUnchangedAndNullForTheRest) {
    const struct {
        std::string content;
        bool answers_text;  // false: answers null
    } cases[] = {
        {"[1,2,3]", true},
        {"42", true},
        {"\n {\"a\": \"ب\"} \t", true},
        {nested_arrays(128), true},
        {json_of_size(kLimit), true},
        {"{\"points\": 4", false},
        {"", false},
        {"{} {}", false},
        {nested_arrays(129), false},
        {"\xEF\xBB\xBF{}", false},
        {json_of_size(kLimit + 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("content: " + c.content.substr(0, 40));
        put_state_file(c.content);
        const auto reply = load();
        // Broken, too deep or too large content is no failure for a load: the reply is ok and
        // carries null.
        ASSERT_TRUE(reply.ok) << reply.error;
        if (c.answers_text) {
            EXPECT_EQ(reply.value, c.content);
        } else {
            EXPECT_TRUE(reply.value.is_null());
        }
        EXPECT_EQ(read_file(state_file()), c.content) << "the file must stay as it is";
    }
}

TEST_F(StateStore, LoadFailsOnBytesThatAreNotUtf8) {
    // In turn: a byte that UTF-8 never uses, an overlong slash, the surrogate U+D800 and a
    // character cut off after two of three bytes. The second is not JSON either, yet gets the
    // UTF-8 error, so the encoding is judged before the syntax.
    for (const std::string& content : {std::string("{\"a\":\"\xFF\"}"), std::string("\xC0\xAF"),
                                       std::string("\"\xED\xA0\x80\""), std::string("\"\xE2\x82\"")}) {
        put_state_file(content);
        expect_failure(load(), ex::kStateRead + "stream did not contain valid UTF-8");
    }
}

TEST_F(StateStore, LoadReportsAFileThatCannotBeRead) {
    // Makes a folder at the path of the state file itself.
    fs::create_directories(state_file());
    expect_failure(load(), ex::kStateRead + "Is a directory (os error 21)");
}

TEST_F(StateStore, LoadRefusesADeviceAsAFileThatCannotBeRead) {
    fs::create_directories(app.data_dir());
    // This device never reaches an end of file, so reading until the end would not finish. The
    // link is followed: what counts is the kind of its target.
    fs::create_symlink("/dev/zero", state_file());
    expect_failure(load(), ex::kStateRead + "Invalid argument (os error 22)");
}

TEST_F(StateStore, LoadRefusesAFifoAtOnceInsteadOfWaitingForAWriter) {
    fs::create_directories(app.data_dir());
    ASSERT_EQ(::mkfifo(state_file().c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, so the load runs on its own thread.
    // The future's destructor waits for that thread, so the test could not end while the open is
    // blocked.
    auto loading = std::async(std::launch::async, [this] { return load(); });
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Hand the blocked open a writer so that the test can end.
        const int writer = ::open(state_file().c_str(), O_WRONLY);
        if (writer >= 0) ::close(writer);
        FAIL() << "load_state blocked on a FIFO";
    }
    expect_failure(loading.get(), ex::kStateRead + "Invalid argument (os error 22)");
}

TEST_F(StateStore, AStateFileItsOwnerMadeReadOnlyIsNotReplaced) {
    // Read-only is the owner's write permission, whatever the group and others
    // may do: 0466 and 0577 are read-only for their owner all the same.
    for (const ::mode_t mode : {0444u, 0466u, 0477u, 0577u, 0422u}) {
        // The trace prints the mode in decimal: 0444 appears as 292.
        SCOPED_TRACE(mode);
        // Each round leaves a read-only state file and a temporary file behind. Without a fresh
        // folder the next expect_saved would be refused and the count of two names would be wrong.
        fs::remove_all(app.data_dir());
        expect_saved("{\"old\":true}");
        ASSERT_EQ(::chmod(state_file().c_str(), mode), 0);
        // A rename asks for write permission on the folder, not on the file it replaces, so this
        // refusal has to come from a check of the file's own mode.
        expect_failure(save("{\"new\":true}"), ex::kStateSave + "Permission denied (os error 13)");
        EXPECT_EQ(read_file(state_file()), "{\"old\":true}");
        struct stat st {};
        ASSERT_EQ(::stat(state_file().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
        // The failed save's temporary file stays behind, as after any failed rename.
        EXPECT_EQ(list_names(app.data_dir()).size(), 2u);
        // Every mode in the list keeps the owner's read bit, so loading still works.
        EXPECT_EQ(load().value, "{\"old\":true}");
    }
}

TEST_F(StateStore, AStateFileItsOwnerMayWriteIsReplacedWhateverOthersMay) {
    for (const ::mode_t mode : {0600u, 0644u, 0622u, 0666u}) {
        // These modes all have the owner's write bit, 0200, which every mode of the test above
        // lacks.
        SCOPED_TRACE(mode);
        fs::remove_all(app.data_dir());
        expect_saved("{\"old\":true}");
        ASSERT_EQ(::chmod(state_file().c_str(), mode), 0);
        expect_saved("{\"new\":true}");
        EXPECT_EQ(read_file(state_file()), "{\"new\":true}");
    }
}

TEST_F(StateStore, ReportsADataFolderThatCannotBeDetermined) {
    // No folder, only a reason; the reason is expected at the end of the message for both
    // commands.
    app.paths_.data = {std::nullopt, "unknown path"};
    expect_failure(load(), ex::kDataFolderUnknown + "unknown path");
    expect_failure(save("{}"), ex::kDataFolderUnknown + "unknown path");
}

TEST_F(StateStore, ReportsADataFolderThatCannotBeCreated) {
    // A plain file takes the name that the data folder's path needs, so neither command can create
    // the folder.
    write_file(app.root / "data", "a file where a folder belongs");
    expect_failure(load(), ex::kDataFolderCreate + "Not a directory (os error 20)");
    expect_failure(save("{}"), ex::kDataFolderCreate + "Not a directory (os error 20)");
}

TEST_F(StateStore, AFailedReplaceLeavesItsTemporaryFileAndTheTargetAlone) {
    // A non-empty folder where the state file belongs: the final rename fails.
    fs::create_directories(state_file() / "inside");
    expect_failure(save("{\"points\":10}"), ex::kStateSave + "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(state_file() / "inside"));

    // The name is made of the process id and a number without leading zeros that is never 0, such
    // as lumid-state.tmp-1234-1 for process 1234.
    const std::regex temp_name("lumid-state\\.tmp-" + std::to_string(::getpid()) + "-[1-9][0-9]*");
    std::vector<std::string> temps;
    for (const auto& name : list_names(app.data_dir())) {
        if (name != "lumid-state.json") temps.push_back(name);
    }
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_TRUE(std::regex_match(temps[0], temp_name)) << temps[0];
    // The temporary file holds the complete new text, so the failure came at the rename and not
    // during the write.
    EXPECT_EQ(read_file(app.data_dir() / temps[0]), "{\"points\":10}");
}

TEST_F(StateStore, AFolderThatCannotBeWrittenKeepsTheOldFile) {
    if (ignores_permissions()) GTEST_SKIP() << "permission bits do not bind this user";
    expect_saved("{\"old\":true}");
    // Without write permission the folder takes no new entries, while the files in it can still be
    // reached and read.
    fs::permissions(app.data_dir(), fs::perms::owner_read | fs::perms::owner_exec);
    expect_failure(save("{\"new\":true}"), ex::kStateSave + "Permission denied (os error 13)");
    // expect_failure does not end the test, so the permissions are restored even when the reply is
    // wrong, and the folder can be emptied again.
    fs::permissions(app.data_dir(), fs::perms::owner_all);
    EXPECT_EQ(read_file(state_file()), "{\"old\":true}");
    // Unlike after a failed rename, no temporary file remains, because the folder would not take
    // one.
    EXPECT_EQ(list_names(app.data_dir()), std::vector<std::string>{"lumid-state.json"});
}

}  // namespace
}  // namespace lumid::test
