// The read-aloud helper as a child process: started with two pipes (opened
// close-on-exec, so that no other child of the program, such as WebKit's own
// processes, holds them and keeps the helper alive), fed without blocking the
// main loop, and read on the main loop frame by frame.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include <glib.h>

#include "speech/protocol.h"

namespace lumid::backend::speech {

// The protocol's names, as the host's read-aloud files use them.
using speak::Audio;
using speak::End;
using speak::EndStatus;
using speak::Frame;
using speak::FrameType;
using speak::Mark;
using speak::MarkKind;
using speak::Voice;

class HelperProcess {
public:
    struct Callbacks {
        std::function<void(const Frame&)> frame;
        // The helper has gone (exited, closed its output, or broke the
        // protocol). Called once; the owner may destroy the object in it.
        std::function<void()> gone;
    };

    // Starts the program at `path`; nullptr when it cannot be started.
    static std::unique_ptr<HelperProcess> start(const std::string& path, Callbacks callbacks);

    // Closes the pipes and ends the helper; it never waits on a helper that
    // does not exit.
    ~HelperProcess();

    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Queues bytes for the helper's input; written as the pipe takes them.
    void send(std::string bytes);

    // Reading the helper's output on the main loop, or holding it (the helper
    // then waits on its full pipe): how the audio keeps pace with playback.
    void set_reading(bool reading);

    // Reads and hands over frames, blocking, until `until` holds or
    // `timeout_ms` has passed; false on time-out or when the helper has gone.
    bool read_until(const std::function<bool()>& until, int timeout_ms);

    pid_t pid() const { return pid_; }

private:
    HelperProcess(pid_t pid, int input, int output, Callbacks callbacks);

    // Reads what the pipe holds; false when the helper has gone (reported).
    bool read_available();
    void flush();
    void report_gone();

    static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
    static gboolean on_writable(gint fd, GIOCondition condition, gpointer self);

    pid_t pid_;
    int input_;   // the helper's standard input
    int output_;  // the helper's standard output
    Callbacks callbacks_;
    speak::FrameReader splitter_;
    std::string outgoing_;
    guint read_source_ = 0;
    guint write_source_ = 0;
    bool reading_ = true;
    bool gone_ = false;
};

}  // namespace lumid::backend::speech
