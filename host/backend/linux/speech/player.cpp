/*
 * Feeds 16-bit mono PCM to a GStreamer pipeline and reports progress from its bus watch. `begin`
 * resets and starts the pipeline, `push` adds timestamped buffers, and `finish` marks the end of
 * the stream, whose message later leads to `finished`. `active_` spans one text: it gates pushing,
 * pausing, the position and the messages, so outside a text they have no effect.
 */
#include "backend/linux/speech/player.h"

#include <gst/app/gstappsrc.h>

namespace lumid::backend::speech {

std::unique_ptr<SpeechPlayer> SpeechPlayer::create(const std::string& sink_description, Callbacks callbacks,
                                                   std::string& error) {
    GError* init_error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &init_error)) {
        error = init_error ? init_error->message : "GStreamer cannot start";
        g_clear_error(&init_error);
        return nullptr;
    }
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* sink = nullptr;
    if (sink_description.empty()) {
        sink = gst_element_factory_make("autoaudiosink", nullptr);
    } else {
        GError* parse_error = nullptr;
        // TRUE gives the bin ghost pads for the unlinked pads inside it; without them it could not
        // be linked after the resampler.
        sink = gst_parse_bin_from_description(sink_description.c_str(), TRUE, &parse_error);
        if (parse_error) {
            error = parse_error->message;
            g_clear_error(&parse_error);
        }
    }
    if (!source || !convert || !resample || !sink) {
        if (error.empty()) error = "a GStreamer element for the audio is missing";
        for (GstElement* element : {source, convert, resample, sink}) {
            // A new element has a floating reference; sinking it first makes that an owned one,
            // which the unref then releases.
            if (element) gst_object_unref(gst_object_ref_sink(element));
        }
        return nullptr;
    }
    GstElement* pipeline = gst_pipeline_new("lumid-speech");
    // The pipeline takes over the elements here. From now on releasing it releases them too, and
    // `source` is a borrowed pointer, valid as long as the pipeline.
    gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, sink, nullptr);
    if (!gst_element_link_many(source, convert, resample, sink, nullptr)) {
        error = "the audio elements cannot be linked";
        gst_object_unref(pipeline);
        return nullptr;
    }
    // Unbounded queue: the service holds the helper back by itself.
    g_object_set(source, "format", GST_FORMAT_TIME, "is-live", FALSE, "max-bytes", guint64{0}, "block", FALSE,
                 nullptr);
    return std::unique_ptr<SpeechPlayer>(new SpeechPlayer(pipeline, source, std::move(callbacks)));
}

SpeechPlayer::SpeechPlayer(GstElement* pipeline, GstElement* source, Callbacks callbacks)
    : pipeline_(pipeline), source_(source), callbacks_(std::move(callbacks)) {
    GstBus* bus = gst_element_get_bus(pipeline_);
    bus_watch_ = gst_bus_add_watch(bus, on_message, this);
    gst_object_unref(bus);
}

// The watch goes first because its callback holds `this`; the pipeline must reach NULL before its
// last reference is dropped.
SpeechPlayer::~SpeechPlayer() {
    if (bus_watch_) g_source_remove(bus_watch_);
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
}

// Turning flushing on discards the queued messages; it must go off again, or the bus would drop
// later ones too.
void SpeechPlayer::drop_messages() {
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_flushing(bus, TRUE);
    gst_bus_set_flushing(bus, FALSE);
    gst_object_unref(bus);
}

void SpeechPlayer::begin(int sample_rate) {
    stop();
    if (sample_rate != sample_rate_) {
        GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                            "interleaved", "rate", G_TYPE_INT, sample_rate, "channels", G_TYPE_INT, 1,
                                            nullptr);
        gst_app_src_set_caps(GST_APP_SRC(source_), caps);
        gst_caps_unref(caps);
        sample_rate_ = sample_rate;
    }
    pushed_samples_ = 0;
    active_ = true;
    sounding_ = false;
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

void SpeechPlayer::push(std::string_view pcm) {
    if (!active_ || pcm.empty() || sample_rate_ <= 0) return;
    const std::uint64_t samples = pcm.size() / 2;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, pcm.size(), nullptr);
    gst_buffer_fill(buffer, 0, pcm.data(), pcm.size());
    const auto rate = static_cast<std::uint64_t>(sample_rate_);
    // Start and end both come from the running sample total, so rounding does not add up. At 22050
    // Hz, three pushes of 100 samples last 4535147, 4535147 and 4535148 ns, and each starts
    // exactly where the one before ended.
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(pushed_samples_, GST_SECOND, rate);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(pushed_samples_ + samples, GST_SECOND, rate) - GST_BUFFER_PTS(buffer);
    pushed_samples_ += samples;
    gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
}

void SpeechPlayer::finish() {
    if (active_) gst_app_src_end_of_stream(GST_APP_SRC(source_));
}

void SpeechPlayer::pause() {
    if (active_) gst_element_set_state(pipeline_, GST_STATE_PAUSED);
}

void SpeechPlayer::resume() {
    if (active_) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

void SpeechPlayer::stop() {
    // READY drops every queued buffer and the end of stream; the messages of
    // the text just stopped must not reach the next one.
    gst_element_set_state(pipeline_, GST_STATE_READY);
    drop_messages();
    active_ = false;
    sounding_ = false;
}

// Turns the pipeline's position into samples: 0.5 s at 22050 Hz gives 11025. The result is 0
// outside a text, and also inside `finished`, because `active_` is cleared before that callback.
std::uint64_t SpeechPlayer::played_samples() const {
    gint64 position = 0;
    if (!active_ || sample_rate_ <= 0 || !gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) ||
        position < 0) {
        return 0;
    }
    return gst_util_uint64_scale(static_cast<guint64>(position), static_cast<guint64>(sample_rate_), GST_SECOND);
}

std::uint64_t SpeechPlayer::queued_bytes() const { return gst_app_src_get_current_level_bytes(GST_APP_SRC(source_)); }

gboolean SpeechPlayer::on_message(GstBus*, GstMessage* message, gpointer self) {
    auto& player = *static_cast<SpeechPlayer*>(self);
    if (!player.active_) return G_SOURCE_CONTINUE;
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_STATE_CHANGED: {
            // The elements inside the pipeline post state changes too; only the pipeline's own
            // counts. `sounding_` keeps a resume, which reaches PLAYING again, from reporting the
            // start twice.
            if (GST_MESSAGE_SRC(message) != GST_OBJECT(player.pipeline_) || player.sounding_) break;
            GstState previous, current, pending;
            gst_message_parse_state_changed(message, &previous, &current, &pending);
            if (current == GST_STATE_PLAYING) {
                player.sounding_ = true;
                player.callbacks_.sounding();
            }
            break;
        }
        case GST_MESSAGE_EOS:
            // `pushed_samples_` keeps its value, so the receiver of `finished` can still read the
            // text's length from it.
            player.active_ = false;
            player.callbacks_.finished();
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const std::string text = error ? error->message : "audio output failed";
            g_clear_error(&error);
            // Stopped before the callback, so that its receiver finds the player idle.
            player.stop();
            player.callbacks_.failed(text);
            break;
        }
        default:
            break;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace lumid::backend::speech
