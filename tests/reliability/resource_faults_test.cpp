// The commands on file systems that fail under them: the data folder and the
// downloads folder on a small tmpfs that is full, on a tmpfs remounted
// read-only (root ignores permission bits, a read-only mount it cannot), or
// blocked by a file where the folder should be. Every case must answer its
// exact text with the system's own message, and leave the files that were
// there byte for byte as they were.
//
// The test mounts file systems, so it needs root (CI runs as root). It first
// moves into a mount namespace of its own: the mounts vanish with the process
// even when a test dies halfway.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "command_fixtures.h"
#include "commands/file_export.h"
#include "commands/state_store.h"
#include "expected_texts.h"

namespace lumid::test {
namespace {

namespace ex = expected;

constexpr const char* kEnospc = "No space left on device (os error 28)";
constexpr const char* kErofs = "Read-only file system (os error 30)";
constexpr const char* kEexist = "File exists (os error 17)";
constexpr const char* kEnotdir = "Not a directory (os error 20)";

// Empty when mounts are possible here, else why not.
const std::string& mount_namespace_problem() {
    static const std::string problem = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        // Keep our mounts from propagating back to the rest of the system.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("making / private: ") + std::strerror(errno);
        }
        return {};
    }();
    return problem;
}

// A 64 KiB tmpfs mounted at <tmp>/vol for the length of one test.
class SmallVolume {
public:
    SmallVolume() : path_(root_ / "vol") {
        fs::create_directories(path_);
        if (::mount("lumid-fault-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
            error_ = std::string("mount -t tmpfs -o size=64k: ") + std::strerror(errno);
        }
    }
    ~SmallVolume() {
        if (error_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
    }
    const std::string& error() const { return error_; }
    const fs::path& path() const { return path_; }

    // Writes a filler file until the volume reports ENOSPC.
    void fill() const {
        const int fd = ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        int err = 0;
        while (err == 0) {
            if (::write(fd, block.data(), block.size()) < 0) err = errno;
        }
        ::close(fd);
        ASSERT_EQ(err, ENOSPC);
    }
    void remount_read_only() const {
        ASSERT_EQ(::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr), 0)
            << std::strerror(errno);
    }

private:
    TempDir root_;
    fs::path path_;
    std::string error_;
};

// Every regular file below `folder` with its content.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = read_file(it->path());
    }
    return files;
}

// One fault: where the folders lie on the volume, how the volume is prepared
// (files the learner already has, then the fault), the command and its answer.
struct FaultCase {
    const char* name;
    const char* data_dir;       // relative to the volume
    const char* downloads_dir;  // relative to the volume
    std::function<void(const SmallVolume&, FakeApp&)> prepare;
    std::function<shell::CommandReply(FakeApp&)> command;
    std::string expected_error;
};

const std::string kOldState = "{\"profile\":{\"name\":\"ليلى\"},\"points\":420}";
const std::string kNewState = "{\"points\":430,\"pad\":\"" + std::string(32 * 1024, 'p') + "\"}";
const std::string kCertificateName = "شهادة-لوميد.png";
const std::vector<std::uint8_t> kOldImage(3000, 0x89);
const std::vector<std::uint8_t> kNewImage(32 * 1024, 0x50);

void save_old_state(FakeApp& app) { ASSERT_TRUE(commands::save_state(kOldState, app).ok); }
void save_old_image(FakeApp& app) { ASSERT_TRUE(commands::save_file(kCertificateName, kOldImage, app).ok); }
void block_with_file(const fs::path& where) {
    fs::create_directories(where.parent_path());
    write_file(where, "not a folder");
}

shell::CommandReply save_new_state(FakeApp& app) { return commands::save_state(kNewState, app); }
shell::CommandReply load(FakeApp& app) { return commands::load_state(app); }
shell::CommandReply save_new_image(FakeApp& app) { return commands::save_file(kCertificateName, kNewImage, app); }

std::vector<FaultCase> fault_cases() {
    static constexpr const char* data = "com.lumid.skills";
    static constexpr const char* downloads = "Downloads";
    return {
        {"state save on a full volume", data, downloads,
         [](const SmallVolume& v, FakeApp& app) { save_old_state(app); v.fill(); }, save_new_state,
         ex::kStateSave + kEnospc},
        {"state save on a read-only volume", data, downloads,
         [](const SmallVolume& v, FakeApp& app) { save_old_state(app); v.remount_read_only(); }, save_new_state,
         ex::kStateSave + kErofs},
        {"state save, data folder missing on a read-only volume", data, downloads,
         [](const SmallVolume& v, FakeApp&) { v.remount_read_only(); }, save_new_state,
         ex::kDataFolderCreate + kErofs},
        {"state load, data folder missing on a read-only volume", data, downloads,
         [](const SmallVolume& v, FakeApp&) { v.remount_read_only(); }, load, ex::kDataFolderCreate + kErofs},
        {"state save, a file where the data folder should be", data, downloads,
         [](const SmallVolume& v, FakeApp&) { block_with_file(v.path() / data); }, save_new_state,
         ex::kDataFolderCreate + kEexist},
        {"state load, a file where a folder above the data folder should be", "blocked/com.lumid.skills", downloads,
         [](const SmallVolume& v, FakeApp&) { block_with_file(v.path() / "blocked"); }, load,
         ex::kDataFolderCreate + kEnotdir},
        {"image export on a full volume", data, downloads,
         [](const SmallVolume& v, FakeApp& app) { save_old_image(app); v.fill(); }, save_new_image,
         ex::kFileSave + kEnospc},
        {"image export on a read-only volume", data, downloads,
         [](const SmallVolume& v, FakeApp& app) { save_old_image(app); v.remount_read_only(); }, save_new_image,
         ex::kFileSave + kErofs},
        {"image export, downloads folder missing on a read-only volume", data, downloads,
         [](const SmallVolume& v, FakeApp&) { v.remount_read_only(); }, save_new_image,
         ex::kDownloadsCreate + kErofs},
        {"image export, a file where the downloads folder should be", data, downloads,
         [](const SmallVolume& v, FakeApp&) { block_with_file(v.path() / downloads); }, save_new_image,
         ex::kDownloadsCreate + kEexist},
    };
}

class ResourceFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ResourceFault, AnswersTheSystemsMessageAndKeepsEveryOldFile) {
    if (!mount_namespace_problem().empty()) GTEST_SKIP() << "cannot mount here: " << mount_namespace_problem();
    const FaultCase& c = GetParam();
    SmallVolume volume;
    if (!volume.error().empty()) GTEST_SKIP() << volume.error();

    FakeApp app;
    app.paths_.data = {volume.path() / c.data_dir, {}};
    app.paths_.downloads = {volume.path() / c.downloads_dir, {}};
    c.prepare(volume, app);
    if (HasFatalFailure()) return;
    auto before = snapshot(volume.path());
    before.erase("filler");

    const shell::CommandReply reply = c.command(app);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, c.expected_error);

    auto after = snapshot(volume.path());
    after.erase("filler");
    for (const auto& [file, content] : before) {
        ASSERT_TRUE(after.contains(file)) << file << " disappeared";
        EXPECT_TRUE(after.at(file) == content) << file << " changed";
    }
    // A state save that failed left the old document the one load_state answers.
    if (fs::exists(*app.paths_.data.path / commands::kStateFileName)) {
        const shell::CommandReply loaded = commands::load_state(app);
        ASSERT_TRUE(loaded.ok) << loaded.error;
        EXPECT_EQ(loaded.value, kOldState);
    }
    // Left behind by design (never read, never overwritten): a temporary file
    // of a failed state save. A failed export removes what it had written.
    std::string left_behind;
    for (const auto& [file, content] : after) {
        if (before.contains(file)) continue;
        left_behind += " " + file + " (" + std::to_string(content.size()) + " bytes)";
        EXPECT_FALSE(file.starts_with(std::string(c.downloads_dir) + "/")) << "a failed export left " << file;
    }
    std::printf("  fault \"%s\": %s; new files:%s\n", c.name, reply.error.c_str(),
                left_behind.empty() ? " none" : left_behind.c_str());
}

INSTANTIATE_TEST_SUITE_P(Folders, ResourceFault, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<FaultCase>& param_info) {
                             std::string name;
                             for (const char ch : std::string(param_info.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace lumid::test
