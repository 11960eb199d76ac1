#include "backend/linux/speech/helper.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <glib-unix.h>

extern char** environ;

namespace lumid::backend::speech {
namespace {

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the
// whole program; here it only fails with EPIPE.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    const ssize_t written = write(fd, data, size);
    const int error = errno;
    if (written < 0 && error == EPIPE && !already_pending) {
        const timespec none{};
        sigtimedwait(&pipe_signal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

void close_pair(int fds[2]) {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
}

}  // namespace

std::unique_ptr<HelperProcess> HelperProcess::start(const std::string& path, Callbacks callbacks) {
    int to_helper[2] = {-1, -1};
    int from_helper[2] = {-1, -1};
    if (pipe2(to_helper, O_CLOEXEC) != 0) return nullptr;
    if (pipe2(from_helper, O_CLOEXEC) != 0) {
        close_pair(to_helper);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper gets its ends as standard input and output, keeps standard
    // error, and nothing else of ours: every higher descriptor is closed in the
    // child, also those the libraries in this process opened without close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, to_helper[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_helper[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(to_helper[0]);
    close(from_helper[1]);
    if (failed != 0) {
        close(to_helper[1]);
        close(from_helper[0]);
        return nullptr;
    }
    fcntl(to_helper[1], F_SETFL, fcntl(to_helper[1], F_GETFL) | O_NONBLOCK);
    fcntl(from_helper[0], F_SETFL, fcntl(from_helper[0], F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<HelperProcess>(new HelperProcess(pid, to_helper[1], from_helper[0], std::move(callbacks)));
}

HelperProcess::HelperProcess(pid_t pid, int input, int output, Callbacks callbacks)
    : pid_(pid), input_(input), output_(output), callbacks_(std::move(callbacks)) {
    set_reading(true);
}

HelperProcess::~HelperProcess() {
    if (read_source_) g_source_remove(read_source_);
    if (write_source_) g_source_remove(write_source_);
    close(input_);
    close(output_);
    // The helper ends by itself when its input closes; it holds nothing worth
    // waiting for, so it is not given the chance to keep the program waiting.
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void HelperProcess::send(std::string bytes) {
    if (gone_) return;
    outgoing_.append(bytes);
    flush();
}

void HelperProcess::flush() {
    while (!outgoing_.empty()) {
        const ssize_t written = write_without_sigpipe(input_, outgoing_.data(), outgoing_.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) break;
        if (written <= 0) {
            // The helper's end is closed: its output will tell the rest.
            outgoing_.clear();
            break;
        }
        outgoing_.erase(0, static_cast<std::size_t>(written));
    }
    if (!outgoing_.empty() && !write_source_) {
        write_source_ = g_unix_fd_add(input_, G_IO_OUT, on_writable, this);
    }
}

gboolean HelperProcess::on_writable(gint, GIOCondition, gpointer self) {
    auto& helper = *static_cast<HelperProcess*>(self);
    helper.write_source_ = 0;
    helper.flush();
    return G_SOURCE_REMOVE;
}

void HelperProcess::set_reading(bool reading) {
    reading_ = reading;
    if (reading && !read_source_ && !gone_) {
        read_source_ = g_unix_fd_add(output_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, this);
    } else if (!reading && read_source_) {
        g_source_remove(read_source_);
        read_source_ = 0;
    }
}

gboolean HelperProcess::on_readable(gint, GIOCondition, gpointer self) {
    auto& helper = *static_cast<HelperProcess*>(self);
    // A frame's handler may hold the reading, which removes this source.
    if (!helper.read_available()) return G_SOURCE_REMOVE;  // `helper` may be gone now
    return helper.reading_ ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool HelperProcess::read_available() {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return true;
        if (got <= 0) break;
        splitter_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        // Every frame read is handed over, even when a handler holds the
        // reading: nothing may wait in here for a pipe that stays quiet.
        while (auto frame = splitter_.next()) callbacks_.frame(*frame);
        if (splitter_.failed()) break;
        if (!reading_) return true;
    }
    report_gone();
    return false;
}

void HelperProcess::report_gone() {
    if (read_source_) {
        // Removed by returning G_SOURCE_REMOVE from the running callback, or here.
        GSource* source = g_main_context_find_source_by_id(nullptr, read_source_);
        if (source && !g_source_is_destroyed(source)) g_source_destroy(source);
        read_source_ = 0;
    }
    gone_ = true;
    auto gone = callbacks_.gone;
    gone();  // may destroy this object
}

bool HelperProcess::read_until(const std::function<bool()>& until, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!until()) {
        if (gone_) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd output{output_, POLLIN, 0};
        const int ready = poll(&output, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && !read_available()) return false;
    }
    return true;
}

}  // namespace lumid::backend::speech
