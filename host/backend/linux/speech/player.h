// Plays the helper's audio: appsrc -> audioconvert -> audioresample -> the
// system's audio output (autoaudiosink), one text at a time, on the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gst/gst.h>

namespace lumid::backend::speech {

class SpeechPlayer {
public:
    struct Callbacks {
        std::function<void()> sounding;  // the first sample is being played
        std::function<void()> finished;  // the last sample has been played
        std::function<void(const std::string&)> failed;
    };

    // `sink` is a GStreamer description of the audio output, empty for the
    // system's; nullptr (with `error`) when the pipeline cannot be built.
    static std::unique_ptr<SpeechPlayer> create(const std::string& sink, Callbacks callbacks, std::string& error);
    ~SpeechPlayer();

    SpeechPlayer(const SpeechPlayer&) = delete;
    SpeechPlayer& operator=(const SpeechPlayer&) = delete;

    // Starts a new text; what was queued of the last one is dropped.
    void begin(int sample_rate);
    void push(std::string_view pcm);
    void finish();  // no more audio for this text
    void pause();
    void resume();
    void stop();  // silent at once; nothing queued is kept

    // Samples of this text played so far, and bytes queued but not yet played.
    std::uint64_t played_samples() const;
    std::uint64_t queued_bytes() const;
    std::uint64_t pushed_samples() const { return pushed_samples_; }

private:
    SpeechPlayer(GstElement* pipeline, GstElement* source, Callbacks callbacks);
    static gboolean on_message(GstBus* bus, GstMessage* message, gpointer self);
    void drop_messages();

    GstElement* pipeline_;
    GstElement* source_;
    Callbacks callbacks_;
    guint bus_watch_ = 0;
    int sample_rate_ = 0;
    std::uint64_t pushed_samples_ = 0;
    bool active_ = false;
    bool sounding_ = false;
};

}  // namespace lumid::backend::speech
