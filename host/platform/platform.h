// The one layer between the host's commands and the operating system: files,
// the per-user folders, the address opener and the system's own error texts.
// One implementation per system family (posix/, win32/); the commands above it
// never call the system directly.
//
// Errors travel as the system's own number: errno on POSIX, GetLastError()
// on Windows; 0 means success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/app_handle.h"

namespace lumid::platform {

namespace fs = std::filesystem;

// ---- Error texts ----

// The system's message for `code`, then " (os error ", the number and ")",
// for example "No such file or directory (os error 2)"; always valid UTF-8.
std::string error_text(int code);

bool is_not_found(int code);       // no such file (or folder on the way)
bool is_already_exists(int code);  // an exclusive create met an entry

// ---- Paths ----

// Paths are made from UTF-8 explicitly: a std::string is not UTF-8 to every
// standard library (MinGW's takes it byte by byte in the ANSI code page).
fs::path path_from_utf8(std::string_view utf8);
// The path as UTF-8; what cannot be expressed is replaced by U+FFFD.
std::string path_to_utf8(const fs::path& path);

// The canonical absolute form (links resolved) when the system gives one,
// else `folder` unchanged. On Windows that form begins with \\?\.
fs::path canonical_or_same(const fs::path& folder);

// ---- Files ----

// An open file, closed on destruction (errors ignored there; call close() to
// see them). Move-only.
class File {
public:
    File() = default;
    File(File&& other) noexcept : handle_(other.release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }

    bool valid() const { return handle_ != kInvalid; }
    // Closes now; 0 or the error of closing.
    int close();

    // The native handle (a file descriptor or a HANDLE as an integer).
    std::intptr_t native() const { return handle_; }
    explicit File(std::intptr_t handle) : handle_(handle) {}

private:
    std::intptr_t release() {
        const std::intptr_t handle = handle_;
        handle_ = kInvalid;
        return handle;
    }
    static constexpr std::intptr_t kInvalid = -1;
    std::intptr_t handle_ = kInvalid;
};

inline File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

// Opens an existing regular file for reading without ever blocking: a FIFO or
// a device at `path` is not opened for reading at all. Anything that is not a
// regular file fails (a folder as a folder, the rest as an invalid argument).
int open_regular_for_reading(const fs::path& path, File& out);

// Creates a new file for writing; fails with "already exists" when any entry,
// also a dangling symbolic link, is at `path`. Never follows a link.
int create_new(const fs::path& path, File& out);

// Creates a file in `folder` that has no name yet: the folder does not change
// until name_file gives it one, and a file closed without a name leaves
// nothing behind. Fails when `folder` is not an existing folder, and where
// the system or its file system has no such files (always on Windows).
int create_unnamed(const fs::path& folder, File& out);

// Gives a file from create_unnamed the name `path`, in the folder it was made
// in; fails with "already exists" when any entry is at `path`.
int name_file(const File& file, const fs::path& path);

// Reads up to `limit` + 1 bytes into `out`, repeating interrupted reads.
int read_up_to(const File& file, std::size_t limit, std::string& out);

// Writes every byte, repeating interrupted writes; a write that makes no
// progress counts as an input/output error.
int write_all(const File& file, std::span<const std::byte> bytes);

// Asks the system to start writing the file's contents to the storage
// device and returns at once, so that other work can go on while the device
// writes; flush() then waits for what is left. Does nothing where the system
// has no such request.
void start_flush(const File& file);

// Flushes the file's contents to the storage device.
int flush(const File& file);

// The size of the regular file at `path`, or nullopt when there is none or
// its metadata cannot be read.
std::optional<std::uint64_t> regular_file_size(const fs::path& path);

// Replaces `target` with `source` in one step. A target that its owner made
// read-only is refused (access denied) and both files stay as they are.
int replace_file(const fs::path& source, const fs::path& target);

// Removes one file.
int remove_file(const fs::path& path);

// Creates `folder` and any missing folders above it; an existing folder is
// no failure.
int create_folders(const fs::path& folder);

// ---- Process and clock ----

std::uint32_t process_id();
// The precise wall-clock time in nanoseconds since 1970-01-01 UTC; 0 when the
// clock reads earlier.
std::uint64_t nanoseconds_since_epoch();

// ---- Folders and the address opener ----

// The user's application-data folder joined with `com.lumid.skills`, and the
// user's downloads folder; neither is created here.
class SystemPaths final : public shell::PathService {
public:
    shell::FolderResult app_data_dir() const override;
    shell::FolderResult download_dir() const override;
};

// Hands an address to the system's default handler for it, without waiting.
class SystemUrlOpener final : public shell::UrlOpener {
public:
    std::optional<std::string> open(const std::string& url) const override;
};

// The application handle every backend gives the commands.
class SystemAppHandle final : public shell::AppHandle {
public:
    const shell::PathService& paths() const override { return paths_; }
    const shell::UrlOpener& opener() const override { return opener_; }

private:
    SystemPaths paths_;
    SystemUrlOpener opener_;
};

// The application identifier that names the data folder.
inline constexpr std::string_view kAppIdentifier = "com.lumid.skills";
// The short description of a known folder that cannot be found.
inline constexpr std::string_view kUnknownPath = "unknown path";

}  // namespace lumid::platform
