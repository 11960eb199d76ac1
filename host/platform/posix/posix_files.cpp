// Files, paths, error texts and the clock on POSIX systems.
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/platform.h"
#include "text/utf8.h"

namespace lumid::platform {
namespace {

int fd_of(const File& file) { return static_cast<int>(file.native()); }

bool is_folder(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string error_text(int code) {
    // The message depends on the locale; it must still travel as UTF-8 text.
    return text::to_valid_utf8(std::generic_category().message(code)) + " (os error " +
           std::to_string(code) + ")";
}

bool is_not_found(int code) { return code == ENOENT; }
bool is_already_exists(int code) { return code == EEXIST; }

fs::path path_from_utf8(std::string_view utf8) { return fs::path(std::string(utf8)); }
std::string path_to_utf8(const fs::path& path) { return text::to_valid_utf8(path.native()); }

fs::path canonical_or_same(const fs::path& folder) {
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    return ec ? folder : canonical;
}

int File::close() {
    if (!valid()) return 0;
    // Linux releases the descriptor even when close() fails, so never retry.
    return ::close(static_cast<int>(release())) == 0 ? 0 : errno;
}

int open_regular_for_reading(const fs::path& path, File& out) {
    int fd;
    // Non-blocking, so that a FIFO without a writer cannot hold the open; only
    // a regular file is ever read.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    File file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    out = std::move(file);
    return 0;
}

int create_new(const fs::path& path, File& out) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    out = File(fd);
    return 0;
}

int create_unnamed(const fs::path& folder, File& out) {
#if defined(O_TMPFILE)
    int fd;
    do {
        fd = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    out = File(fd);
    return 0;
#else
    (void)folder;
    (void)out;
    return EOPNOTSUPP;
#endif
}

int name_file(const File& file, const fs::path& path) {
    // Linking the descriptor itself (AT_EMPTY_PATH) needs a privilege a
    // learner does not have; its entry under /proc links for anyone.
    const std::string own_entry = "/proc/self/fd/" + std::to_string(fd_of(file));
    return ::linkat(AT_FDCWD, own_entry.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int read_up_to(const File& file, std::size_t limit, std::string& out) {
    out.clear();
    char buffer[64 * 1024];
    while (out.size() <= limit) {
        const std::size_t want = std::min(sizeof buffer, limit + 1 - out.size());
        const ssize_t got = ::read(fd_of(file), buffer, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return 0;
}

int write_all(const File& file, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_of(file), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

void start_flush(const File& file) {
#if defined(__linux__)
    // Only a head start: any error shows again in the flush that follows.
    (void)::sync_file_range(fd_of(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
#endif
}

int flush(const File& file) { return ::fsync(fd_of(file)) == 0 ? 0 : errno; }

std::optional<std::uint64_t> regular_file_size(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

int replace_file(const fs::path& source, const fs::path& target) {
    // rename() needs only the folder's permission; a file its owner made
    // read-only would be replaced all the same, and root ignores the bits.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return EACCES;
    return ::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
}

int remove_file(const fs::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int create_folders(const fs::path& folder) {
    if (folder.empty()) return ENOENT;
    if (is_folder(folder)) return 0;
    if (::mkdir(folder.c_str(), 0777) == 0) return 0;
    int err = errno;
    if (err == ENOENT && folder.has_relative_path() && folder.parent_path() != folder) {
        if (const int parent_err = create_folders(folder.parent_path())) return parent_err;
        if (::mkdir(folder.c_str(), 0777) == 0) return 0;
        err = errno;
    }
    // Another process may have made it in the meantime.
    return is_folder(folder) ? 0 : err;
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::uint64_t nanoseconds_since_epoch() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace lumid::platform
