// Crash consistency of the state file: child processes save state documents
// through the real save_state and are killed with SIGKILL at random moments.
// After every kill the state file must be whole — exactly one of the documents
// that was being written or had been written last, never empty, cut or mixed —
// and load_state must answer that file alone, whatever temporary files the
// killed saves left behind.
//
// A kill cannot show the flush of the temporary file before the rename: the
// page cache outlives the killed process, so a save without the flush passes
// here just the same, and only a power cut would tell. save_flush_test checks
// the flush in the system calls of a traced save instead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "command_fixtures.h"
#include "commands/state_store.h"

namespace lumid::test {
namespace {

using commands::kStateFileName;
using commands::kTempFilePrefix;

// What a saving child tells the parent, in memory shared across fork(): the
// document it is writing now and the one whose save last completed (-1: none).
struct SaverProgress {
    std::atomic<int> in_flight{-1};
    std::atomic<int> done{-1};
    std::atomic<long> saves{0};
};
static_assert(std::atomic<int>::is_always_lock_free);

// Documents of very different sizes (a few bytes to 192 KiB), each a JSON
// object that names itself, so a mix of two would be seen at once.
std::vector<std::string> make_documents(int first_id, int count) {
    std::vector<std::string> docs;
    for (int i = 0; i < count; ++i) {
        const int id = first_id + i;
        const std::size_t pad = (i % 4 == 0) ? 0 : static_cast<std::size_t>(1) << (6 + (i * 5) % 12);
        docs.push_back("{\"doc\":" + std::to_string(id) + ",\"pad\":\"" + std::string(pad, char('a' + id % 26)) +
                       "\",\"end\":" + std::to_string(id) + "}");
    }
    return docs;
}

// An application handle whose data folder is `data_dir`; unlike FakeApp it
// makes no folder of its own, which a killed child could never remove.
class FolderApp final : public shell::AppHandle {
public:
    explicit FolderApp(const fs::path& data_dir) { paths_.data = {data_dir, {}}; }
    const shell::PathService& paths() const override { return paths_; }
    const shell::UrlOpener& opener() const override { return opener_; }

private:
    FakePaths paths_;
    RecordingOpener opener_;
};

// Saves the documents in turn, for ever, until killed. Exits with 3 when a save
// fails: that is a fault of its own and must not pass as a kill.
[[noreturn]] void run_saver(const fs::path& data_dir, const std::vector<std::string>& docs, int first_index,
                            SaverProgress& progress) {
    FolderApp app(data_dir);
    for (int i = 0;; i = (i + 1) % static_cast<int>(docs.size())) {
        progress.in_flight.store(first_index + i);
        if (!commands::save_state(docs[static_cast<std::size_t>(i)], app).ok) ::_exit(3);
        progress.done.store(first_index + i);
        progress.saves.fetch_add(1);
    }
}

std::vector<std::string> temp_files_in(const fs::path& folder) {
    std::vector<std::string> temps;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kTempFilePrefix)) temps.push_back(name);
    }
    return temps;
}

// A fresh folder for one test, removed with its content afterwards. It lies in
// /dev/shm when there is one: a kill tests what the page cache holds, not the
// disk, and without a real flush to wait for, every round sees many saves and
// the kills land anywhere in open, write, flush and rename.
class ScratchDir {
public:
    ScratchDir() {
        std::error_code ec;
        const fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                                  ? fs::path("/dev/shm")
                                  : fs::temp_directory_path();
        std::string pattern = (base / "lumid-crash-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    fs::path operator/(const std::string& child) const { return path_ / child; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct Figures {
    int rounds = 0;
    int rounds_with_leftovers = 0;
    int rounds_without_completed_save = 0;
    int rounds_without_state_file = 0;
    long saves_completed = 0;
};

class CrashConsistency : public ::testing::Test {
protected:
    // One round: `savers` children save into `data_dir` at once; each is
    // killed after its own random delay; then the folder is examined.
    void run_round(const fs::path& data_dir, int savers, std::mt19937& rng) {
        auto* progress = static_cast<SaverProgress*>(::mmap(nullptr, sizeof(SaverProgress) * 2, PROT_READ | PROT_WRITE,
                                                            MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(progress, MAP_FAILED);
        new (&progress[0]) SaverProgress();
        new (&progress[1]) SaverProgress();

        std::vector<pid_t> children;
        for (int s = 0; s < savers; ++s) {
            const int first_index = s * kDocsPerSaver;
            const std::vector<std::string> own(docs_.begin() + first_index, docs_.begin() + first_index + kDocsPerSaver);
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) run_saver(data_dir, own, first_index, progress[s]);
            children.push_back(pid);
        }
        // Half the kills come very early (in the first saves of the round).
        std::uniform_int_distribution<int> early_us(0, 300);
        std::uniform_int_distribution<int> late_us(0, 5000);
        for (const pid_t pid : children) {
            const int delay = rng() % 2 ? early_us(rng) : late_us(rng);
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            ::kill(pid, SIGKILL);
        }
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "a saver ended by itself (status " << status << "): a save failed";
        }

        // The state file may be any document whose save was in flight or had
        // completed last, in any saver; nothing older, nothing else.
        std::vector<int> allowed;
        for (int s = 0; s < savers; ++s) {
            for (const int index : {progress[s].in_flight.load(), progress[s].done.load()}) {
                if (index >= 0) allowed.push_back(index);
            }
            figures_.saves_completed += progress[s].saves.load();
        }
        const fs::path state_file = data_dir / kStateFileName;
        const bool any_completed = progress[0].done.load() >= 0 || (savers > 1 && progress[1].done.load() >= 0);
        ::munmap(progress, sizeof(SaverProgress) * 2);

        const bool leftovers = !temp_files_in(data_dir).empty();
        FolderApp app(data_dir);
        const shell::CommandReply loaded = commands::load_state(app);
        ASSERT_TRUE(loaded.ok) << loaded.error;

        if (!fs::exists(state_file)) {
            ASSERT_FALSE(had_file_before_) << "the state file disappeared";
            ASSERT_FALSE(any_completed) << "a completed save left no state file";
            // Only temporary files: load_state must not read any of them.
            ASSERT_TRUE(loaded.value.is_null()) << "load_state answered a temporary file";
            ++figures_.rounds_without_state_file;
        } else {
            const std::string content = read_file(state_file);
            bool matches = false;
            for (const int index : allowed) matches = matches || content == docs_[static_cast<std::size_t>(index)];
            if (!matches && had_file_before_) matches = content == previous_content_;
            ASSERT_TRUE(matches) << "state file of " << content.size()
                                 << " bytes is not a document being or last written: "
                                 << content.substr(0, 60);
            ASSERT_TRUE(loaded.value.is_string());
            ASSERT_EQ(loaded.value.get<std::string>(), content) << "load_state did not answer the state file";
            previous_content_ = content;
            had_file_before_ = true;
        }
        if (leftovers) ++figures_.rounds_with_leftovers;
        if (!any_completed) ++figures_.rounds_without_completed_save;
        ++figures_.rounds;
        // Leftovers were checked to be ignored; clear them so the disk use stays small.
        for (const std::string& name : temp_files_in(data_dir)) fs::remove(data_dir / name);
    }

    // Rounds in one folder (the file survives from round to round, so a kill
    // must never take it back to an older document), with a fresh folder every
    // tenth round (kills before or during the very first save).
    void run_rounds(int rounds, int savers, unsigned seed) {
        std::mt19937 rng(seed);
        ScratchDir root;
        fs::path data_dir;
        for (int round = 0; round < rounds && !HasFatalFailure(); ++round) {
            if (round % 10 == 0) {
                data_dir = root / ("data-" + std::to_string(round));
                had_file_before_ = false;
            }
            run_round(data_dir, savers, rng);
        }
    }

    void print_figures(const char* what, std::chrono::steady_clock::duration took) {
        std::printf("crash consistency (%s): %d rounds survived, %ld saves completed between kills, "
                    "%d rounds with leftover temporary files (ignored by load_state), "
                    "%d rounds killed before their first save completed, %d rounds ending with no state file yet, %.2f s\n",
                    what, figures_.rounds, figures_.saves_completed, figures_.rounds_with_leftovers,
                    figures_.rounds_without_completed_save, figures_.rounds_without_state_file,
                    std::chrono::duration<double>(took).count());
    }

    static constexpr int kDocsPerSaver = 16;
    const std::vector<std::string> docs_ = [] {
        auto docs = make_documents(0, kDocsPerSaver);
        auto second = make_documents(kDocsPerSaver, kDocsPerSaver);
        docs.insert(docs.end(), second.begin(), second.end());
        return docs;
    }();
    Figures figures_;
    bool had_file_before_ = false;
    std::string previous_content_;
};

TEST_F(CrashConsistency, OneSaverKilledAtRandomMomentsLeavesAWholeDocument) {
    const auto start = std::chrono::steady_clock::now();
    run_rounds(250, 1, 20261213u);
    print_figures("one process", std::chrono::steady_clock::now() - start);
    EXPECT_EQ(figures_.rounds, 250);
}

TEST_F(CrashConsistency, TwoSaversAtOnceKilledAtRandomMomentsLeaveAWholeDocument) {
    const auto start = std::chrono::steady_clock::now();
    run_rounds(200, 2, 7u);
    print_figures("two processes at once", std::chrono::steady_clock::now() - start);
    EXPECT_EQ(figures_.rounds, 200);
}

}  // namespace
}  // namespace lumid::test
