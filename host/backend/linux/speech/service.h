// Read-aloud on Linux: the helper program synthesises, the player plays, and
// this service ties them to one utterance at a time and reports its events
// (start, word and sentence boundaries, pause, resume, end, error) as the
// audio reaches them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>

#include "backend/linux/speech/helper.h"
#include "backend/linux/speech/player.h"

namespace lumid::backend::speech {

struct ServiceOptions {
    std::string helper;  // the helper program; empty: the fixed place (see helper_path)
    std::string sink;    // a GStreamer description of the audio output; empty: the system's
};

// Where the program looks for lumid-speak: beside itself (the build tree),
// else in <bindir>/../libexec/lumid (installed).
std::string helper_path();

struct Utterance {
    std::uint32_t id = 0;  // the page's
    std::string text;
    std::string voice;
    double rate = 1;
    double pitch = 1;
    double volume = 1;
};

struct SpeechEvent {
    std::uint32_t id = 0;
    std::string type;   // start, boundary, pause, resume, end, error
    std::string name;   // boundary: word or sentence
    std::string error;  // error: the standard error code
    std::uint32_t char_index = 0;
    std::uint32_t char_length = 0;
    double elapsed = 0;  // seconds since the utterance started sounding
};

class SpeechService {
public:
    // Starts the helper at once, so that its voices are known by the time the
    // first page loads.
    explicit SpeechService(ServiceOptions options);
    ~SpeechService();

    SpeechService(const SpeechService&) = delete;
    SpeechService& operator=(const SpeechService&) = delete;

    // The helper's Arabic voices, waiting for them the first time (bounded);
    // empty when the helper, its engine or the audio output is missing.
    const std::vector<Voice>& voices();

    void set_listener(std::function<void(const SpeechEvent&)> listener) { listener_ = std::move(listener); }

    // Starts reading `utterance`, first stopping any other (reported).
    void speak(const Utterance& utterance);
    // Stops the current utterance; reports it (interrupted once it has started
    // sounding, canceled before) unless `report` is false.
    void cancel(bool report);
    void pause();
    void resume();

    pid_t helper_pid() const { return helper_ ? helper_->pid() : 0; }

private:
    struct Current {
        Utterance utterance;
        std::uint32_t helper_id = 0;
        bool sounding = false;
        bool synthesised = false;  // the helper has sent all of its audio
        bool paused = false;
        std::deque<Mark> marks;
    };

    bool ensure_helper();
    bool ensure_player();
    static gboolean on_warm_up(gpointer self);
    void on_frame(const Frame& frame);
    void on_helper_gone();
    void on_audio(const Audio& audio);
    void on_end(const End& end);
    void on_sounding();
    void on_finished();
    void fail(const std::string& code);
    void finish_current();
    void emit(SpeechEvent event);
    void deliver_marks(std::uint64_t played);
    double elapsed() const;
    void start_ticking();
    void stop_ticking();
    static gboolean on_tick(gpointer self);
    static gboolean on_retire(gpointer self);

    ServiceOptions options_;
    std::unique_ptr<HelperProcess> helper_;
    std::unique_ptr<HelperProcess> retired_;
    guint retire_source_ = 0;
    std::unique_ptr<SpeechPlayer> player_;
    guint warm_up_source_ = 0;
    bool hello_ = false;
    std::uint32_t sample_rate_ = 0;
    std::vector<Voice> voices_;
    std::function<void(const SpeechEvent&)> listener_;
    std::unique_ptr<Current> current_;
    std::uint32_t next_helper_id_ = 1;
    guint tick_source_ = 0;
};

}  // namespace lumid::backend::speech
