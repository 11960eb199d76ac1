// Thin POSIX file helpers that report the failing call's errno, so the
// commands can append the system's own error text.
#pragma once

#include <filesystem>
#include <optional>
#include <cstddef>
#include <span>
#include <string>

namespace lumid::commands {

// Owns a file descriptor and closes it on destruction (errors ignored there;
// call close() to see them).
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    // Closes now; 0 or the errno of close().
    int close();

private:
    int fd_ = -1;
};

// Opens `path` with `flags` (O_CLOEXEC added) and mode 0666 before the umask.
// On failure the UniqueFd is invalid and `err` holds errno.
UniqueFd open_file(const std::filesystem::path& path, int flags, int& err);

// Writes every byte, repeating interrupted writes; a write that makes no
// progress fails with EIO. 0 or the errno.
int write_all(int fd, std::span<const std::byte> bytes);

// Reads up to `limit` + 1 bytes, repeating interrupted reads. 0 or the errno.
int read_up_to(int fd, std::size_t limit, std::string& out);

// Creates `folder` and any missing folders above it; an existing folder is no
// failure. 0 or the errno of the call that failed.
int create_folders(const std::filesystem::path& folder);

}  // namespace lumid::commands
