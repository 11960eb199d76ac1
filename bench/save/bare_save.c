// The device's own limit for a whole-file replacement: write the bytes to a
// temporary file, flush it, close it and rename it over the target. Nothing
// is checked beyond the system calls' results. The same through a file that
// is named only after its flush, the way save_state writes where it can.
#include "bare_save.h"

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int bare_save(const char* folder, const char* bytes, size_t length) {
    char temp[4096];
    char target[4096];
    snprintf(temp, sizeof temp, "%s/bare.tmp", folder);
    snprintf(target, sizeof target, "%s/bare.json", folder);
    const int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    size_t written = 0;
    while (written < length) {
        const ssize_t n = write(fd, bytes + written, length - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            close(fd);
            return err;
        }
        written += (size_t)n;
    }
    if (fsync(fd) != 0) {
        const int err = errno;
        close(fd);
        return err;
    }
    if (close(fd) != 0) return errno;
    if (rename(temp, target) != 0) return errno;
    return 0;
}

int bare_save_unnamed(const char* folder, const char* bytes, size_t length) {
    char temp[4096];
    char target[4096];
    char own_entry[64];
    snprintf(temp, sizeof temp, "%s/bare-unnamed.tmp", folder);
    snprintf(target, sizeof target, "%s/bare-unnamed.json", folder);
    const int fd = open(folder, O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    size_t written = 0;
    while (written < length) {
        const ssize_t n = write(fd, bytes + written, length - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            close(fd);
            return err;
        }
        written += (size_t)n;
    }
    snprintf(own_entry, sizeof own_entry, "/proc/self/fd/%d", fd);
    if (fsync(fd) != 0 || linkat(AT_FDCWD, own_entry, AT_FDCWD, temp, AT_SYMLINK_FOLLOW) != 0) {
        const int err = errno;
        close(fd);
        return err;
    }
    if (close(fd) != 0) return errno;
    if (rename(temp, target) != 0) return errno;
    return 0;
}
