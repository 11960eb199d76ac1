// The real save_file with any name: whatever it writes lies directly inside
// the downloads folder, and nothing at all appears anywhere else; a refused
// name writes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "commands/file_export.h"
#include "fuzz_check.h"
#include "shell/app_handle.h"

namespace {

namespace fs = std::filesystem;

// <scratch>/root holds only the downloads folder <scratch>/root/Downloads and
// a sibling <scratch>/root/outside; anything else there escaped.
struct Sandbox final : lumid::shell::AppHandle, lumid::shell::PathService, lumid::shell::UrlOpener {
    // Kept one level below the scratch folder, so that remove_sandbox can delete everything
    // through its parent.
    fs::path root;
    fs::path downloads;

    Sandbox() {
        // /dev/shm is held in memory on Linux, which suits a file written and deleted for each
        // input; the ordinary temporary folder serves where it is not writable.
        const fs::path base = ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
        // mkdtemp replaces the six X in place, so the pattern must be a writable string, and it
        // holds the real folder name afterwards.
        std::string pattern = (base / "lumid-fuzz-save-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        root = fs::path(pattern) / "root";
        downloads = root / "Downloads";
        fs::create_directories(downloads);
        fs::create_directories(root / "outside");
    }
    const lumid::shell::PathService& paths() const override { return *this; }
    const lumid::shell::UrlOpener& opener() const override { return *this; }
    // Named but not created: if save_file made it, the count of entries under root would rise and
    // the check would fail.
    lumid::shell::FolderResult app_data_dir() const override { return {root / "data", {}}; }
    lumid::shell::FolderResult download_dir() const override { return {downloads, {}}; }
    std::optional<std::string> open(const std::string&) const override { return "not here"; }
};

Sandbox* sandbox = nullptr;

// Counts files and folders at every depth, so a file dropped into a subfolder is seen as well.
std::size_t entries_in(const fs::path& folder) {
    std::size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) ++count;
    return count;
}

void remove_sandbox() {
    if (sandbox) fs::remove_all(sandbox->root.parent_path());
}

}  // namespace

// libFuzzer calls this once before the first input, so all inputs share one sandbox and each must
// leave it as it was found. The exit handler does not run after abort, so a failed check leaves
// the folder on disk.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sandbox = new Sandbox();
    std::atexit(remove_sandbox);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    const std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G'};
    const lumid::shell::CommandReply reply = lumid::commands::save_file(name, bytes, *sandbox);

    if (reply.ok) {
        const fs::path written = reply.value.get<std::string>();
        // Paths compare by their text, so the folder is resolved first; a symbolic link in the
        // temporary path would otherwise look like a difference.
        FUZZ_CHECK(written.parent_path() == fs::canonical(sandbox->downloads), "written outside the folder");
        FUZZ_CHECK(fs::is_regular_file(written), "answered path holds no file");
        // Removed before the counts below, which therefore hold for accepted and refused names
        // alike, and the next input finds the folder empty.
        fs::remove(written);
    }
    FUZZ_CHECK(entries_in(sandbox->downloads) == 0, "a file stayed in the downloads folder");
    // The two are Downloads, empty by now, and outside; a file written into outside would make it
    // three.
    FUZZ_CHECK(entries_in(sandbox->root) == 2, "something appeared outside the downloads folder");
    return 0;
}
