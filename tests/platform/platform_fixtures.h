// Helpers for tests that run on both platforms: fresh folders, names as
// UTF-8, and the owner's read-only mark (permission bits or the attribute).
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace lumid::test {

// A new empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class ScratchFolder {
public:
    ScratchFolder() {
        static std::atomic<unsigned> counter = 0;
        const std::string name = "lumid-platform-" + std::to_string(platform::process_id()) + "-" +
                                 std::to_string(platform::nanoseconds_since_epoch()) + "-" + std::to_string(++counter);
        path_ = std::filesystem::temp_directory_path() / platform::path_from_utf8(name);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Names of the entries directly inside `folder`, as UTF-8, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(platform::path_to_utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the file's owner does to keep a file from being changed.
inline void make_read_only(const std::filesystem::path& file) {
#ifdef _WIN32
    ::SetFileAttributesW(file.c_str(), ::GetFileAttributesW(file.c_str()) | FILE_ATTRIBUTE_READONLY);
#else
    ::chmod(file.c_str(), 0444);
#endif
}

inline bool is_read_only(const std::filesystem::path& file) {
#ifdef _WIN32
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
#endif
}

}  // namespace lumid::test
