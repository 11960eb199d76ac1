// The device's own limit for a whole-file replacement: write the bytes to a
// temporary file, flush it, close it and rename it over the target. Nothing
// is checked beyond the system calls' results.
#include "bare_save.h"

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
