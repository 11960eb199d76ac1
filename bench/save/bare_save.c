// The device's own limit for a whole-file replacement: write the bytes to a
// temporary file, flush it, close it and rename it over the target. Nothing
// is checked beyond the system calls' results. The same through a file that
// is named only after its flush, the way save_state writes where it can.
#define _GNU_SOURCE
#include "bare_save.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

// Writes every byte to `fd` and flushes it; 0 or the errno. Closes `fd` on a
// failure only.
static int write_and_flush(int fd, const char* bytes, size_t length) {
    size_t written = 0;
    while (written < length) {
        const ssize_t n = write(fd, bytes + written, length - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        written += (size_t)n;
    }
    if (written == length && fsync(fd) == 0) return 0;
    const int err = errno;
    close(fd);
    return err;
}

// Closes `fd` and renames `temp` over `target`; 0 or the errno.
static int close_and_rename(int fd, const char* temp, const char* target) {
    if (close(fd) != 0) return errno;
    return rename(temp, target) != 0 ? errno : 0;
}

int bare_save(const char* folder, const char* bytes, size_t length) {
    char temp[4096];
    char target[4096];
    snprintf(temp, sizeof temp, "%s/bare.tmp", folder);
    snprintf(target, sizeof target, "%s/bare.json", folder);
    const int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    const int err = write_and_flush(fd, bytes, length);
    return err != 0 ? err : close_and_rename(fd, temp, target);
}

int bare_save_unnamed(const char* folder, const char* bytes, size_t length) {
    char temp[4096];
    char target[4096];
    char own_entry[64];
    snprintf(temp, sizeof temp, "%s/bare-unnamed.tmp", folder);
    snprintf(target, sizeof target, "%s/bare-unnamed.json", folder);
    const int fd = open(folder, O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    const int err = write_and_flush(fd, bytes, length);
    if (err != 0) return err;
    snprintf(own_entry, sizeof own_entry, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, own_entry, AT_FDCWD, temp, AT_SYMLINK_FOLLOW) != 0) {
        const int link_err = errno;
        close(fd);
        return link_err;
    }
    return close_and_rename(fd, temp, target);
}
