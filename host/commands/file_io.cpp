/*
 * Wraps the POSIX calls for opening, reading, writing and creating folders, with errno handed back
 * as a plain value. A descriptor belongs to one UniqueFd at a time and moves between them through
 * release(), while the read and write helpers only borrow it. Interrupted opens, reads and writes
 * are repeated, but a close is not.
 */
#include "file_io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumid::commands {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this test, a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() { close(); }

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// release() clears fd_ before the system call, so a later close() or the destructor does nothing,
// even if the number has been reused by then.
int UniqueFd::close() {
    if (fd_ < 0) return 0;
    // Linux releases the descriptor even when close() fails, so never retry.
    const int result = ::close(release());
    return result == 0 ? 0 : errno;
}

UniqueFd open_file(const std::filesystem::path& path, int flags, int& err) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    err = fd < 0 ? errno : 0;
    return UniqueFd(fd);
}

int write_all(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        // A write may take only part of the data: if 4 of 10 bytes went out, the next round sends
        // the other 6.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

int read_up_to(int fd, std::size_t limit, std::string& out) {
    out.clear();
    char buffer[64 * 1024];
    while (out.size() <= limit) {
        // The extra byte lets the caller tell a full read from an oversized one: with a limit of
        // 100, a file of 150 bytes yields 101, and one of exactly 100 yields 100.
        const std::size_t want = std::min(sizeof buffer, limit + 1 - out.size());
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return 0;
}

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder.
bool is_folder(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int create_folders(const std::filesystem::path& folder) {
    if (folder.empty()) return ENOENT;
    if (is_folder(folder)) return 0;
    if (::mkdir(folder.c_str(), 0777) == 0) return 0;
    int err = errno;
    // ENOENT means a folder above is missing, so that one is made first and this one tried again.
    // The path tests stop the recursion at the root.
    if (err == ENOENT && folder.has_relative_path() && folder.parent_path() != folder) {
        if (const int parent_err = create_folders(folder.parent_path())) return parent_err;
        if (::mkdir(folder.c_str(), 0777) == 0) return 0;
        // For "a/b/" the parent step has already made "a/b", so this retry fails with EEXIST and
        // the check below turns that into 0.
        err = errno;
    }
    // Another process may have made it in the meantime.
    return is_folder(folder) ? 0 : err;
}

}  // namespace lumid::commands
