/*
 * Runs one reading at a time: it sends the text to the helper, plays the audio that comes back and
 * emits events to the listener. `speak` creates `current_`; the helper's frames arrive in
 * `on_frame`, which passes audio to the player and queues marks in `current_`, and a 10 ms tick
 * compares those marks with the playing position. `on_finished`, `fail` and `cancel` end a reading
 * through `finish_current` and emit the closing event only after it, so the listener finds the
 * service idle. Frames are matched by `helper_id`, which drops late ones of a stopped text.
 */
#include "backend/linux/speech/service.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#ifndef LUMID_SPEAK_FROM_BINDIR
#define LUMID_SPEAK_FROM_BINDIR "../libexec/lumid/lumid-speak"
#endif

namespace lumid::backend::speech {
namespace {

constexpr const char* kHelperName = "lumid-speak";
// The helper's voices are needed before the first page loads.
constexpr int kHelloTimeoutMs = 5000;
// Audio held ahead of playback: reading pauses above the first, resumes below
// the second (in seconds of audio).
constexpr std::uint64_t kAheadHigh = 2;
constexpr std::uint64_t kAheadLow = 1;
// How often boundaries are checked against the playing position.
constexpr guint kTickMs = 10;
// The audio output is prepared this long after the program starts.
constexpr guint kWarmUpSeconds = 2;

SpeechEvent event_of(std::uint32_t id, const char* type, double elapsed = 0) {
    SpeechEvent event;
    event.id = id;
    event.type = type;
    event.elapsed = elapsed;
    return event;
}

SpeechEvent error_of(std::uint32_t id, const char* code) {
    SpeechEvent event = event_of(id, "error");
    event.error = code;
    return event;
}

}  // namespace

// Looks beside the running program first, then along the relative path: for `/opt/app/bin/host`
// that is `/opt/app/bin/lumid-speak`, then by default `/opt/app/libexec/lumid/lumid-speak`. The
// second is returned without a check, so a missing helper shows only when it is started. An empty
// result means the program's own path could not be read.
std::string helper_path() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::filesystem::path folder = self.parent_path();
    const std::filesystem::path beside = folder / kHelperName;
    if (access(beside.c_str(), X_OK) == 0) return beside.string();
    return (folder / LUMID_SPEAK_FROM_BINDIR).lexically_normal().string();
}

SpeechService::SpeechService(ServiceOptions options) : options_(std::move(options)) {
    if (options_.helper.empty()) options_.helper = helper_path();
    ensure_helper();
    warm_up_source_ = g_timeout_add_seconds(kWarmUpSeconds, on_warm_up, this);
}

SpeechService::~SpeechService() {
    // The timers and idle sources hold `this`, so they are removed before the members they use.
    stop_ticking();
    if (warm_up_source_) g_source_remove(warm_up_source_);
    if (retire_source_) g_source_remove(retire_source_);
    current_.reset();
    player_.reset();
    helper_.reset();
    retired_.reset();
}

bool SpeechService::ensure_helper() {
    if (helper_) return true;
    helper_ = HelperProcess::start(options_.helper, {[this](const Frame& frame) { on_frame(frame); },
                                                     [this] { on_helper_gone(); }});
    return helper_ != nullptr;
}

bool SpeechService::ensure_player() {
    if (player_) return true;
    std::string error;
    player_ = SpeechPlayer::create(options_.sink,
                                   {[this] { on_sounding(); }, [this] { on_finished(); },
                                    [this](const std::string& failure) {
                                        g_warning("lumid: audio output failed: %s", failure.c_str());
                                        fail("audio-hardware");
                                    }},
                                   error);
    if (!player_) g_warning("lumid: no audio output for read-aloud: %s", error.c_str());
    return player_ != nullptr;
}

// GStreamer's start (its plugin registry) and the pipeline take a while the
// first time: done once the window is up, not when the learner asks to listen.
gboolean SpeechService::on_warm_up(gpointer self) {
    auto& service = *static_cast<SpeechService*>(self);
    service.warm_up_source_ = 0;
    if (!service.voices_.empty()) service.ensure_player();
    return G_SOURCE_REMOVE;
}

// Until the first hello has been read, this blocks for up to 5 s and handles the frames inside the
// call, through `on_frame`. On a time-out or a lost helper the list is empty.
const std::vector<Voice>& SpeechService::voices() {
    if (!hello_ && helper_) helper_->read_until([this] { return hello_; }, kHelloTimeoutMs);
    return voices_;
}

void SpeechService::on_frame(const Frame& frame) {
    switch (frame.type) {
        case FrameType::hello:
            // Only the first hello counts: a helper started later changes neither the rate nor the
            // voices. With a rate of 0 the voices stay empty and `speak` refuses.
            if (auto hello = speak::decode_hello(frame.body); hello && !hello_) {
                hello_ = true;
                sample_rate_ = hello->sample_rate;
                if (sample_rate_ > 0) voices_ = std::move(hello->voices);
            }
            break;
        case FrameType::audio:
            if (auto audio = speak::decode_audio(frame.body)) on_audio(*audio);
            break;
        case FrameType::mark:
            if (auto mark = speak::decode_mark(frame.body); mark && current_ && mark->id == current_->helper_id) {
                current_->marks.push_back(*mark);
            }
            break;
        case FrameType::end:
            if (auto end = speak::decode_end(frame.body)) on_end(*end);
            break;
        default:
            break;
    }
}

void SpeechService::on_audio(const Audio& audio) {
    if (!current_ || audio.id != current_->helper_id) return;  // of a text already stopped
    player_->push(audio.pcm);
    // A sample has two bytes: at 22050 Hz reading stops above 88200 queued bytes, and `on_tick`
    // takes it up again below 44100. The gap keeps reading from being switched at nearly every
    // frame.
    if (player_->queued_bytes() > kAheadHigh * 2 * sample_rate_) helper_->set_reading(false);
}

void SpeechService::on_end(const End& end) {
    if (!current_ || end.id != current_->helper_id) return;
    if (end.status == EndStatus::done) {
        current_->synthesised = true;
        player_->finish();
    } else {
        fail("synthesis-failed");
    }
}

// The helper is replaced on the next reading; a text it had not finished ends
// in an error, one whose audio is all here plays to its end.
void SpeechService::on_helper_gone() {
    // This is called from inside a method of the helper, and `read_until` may still be using the
    // object, so it is parked here and freed later from the main loop. `helper_` is empty at once,
    // which lets the next `speak` start a new one.
    retired_ = std::move(helper_);
    if (!retire_source_) retire_source_ = g_idle_add(on_retire, this);
    if (current_ && !current_->synthesised) fail("synthesis-failed");
}

gboolean SpeechService::on_retire(gpointer self) {
    auto& service = *static_cast<SpeechService*>(self);
    service.retire_source_ = 0;
    service.retired_.reset();
    return G_SOURCE_REMOVE;
}

// Ends the reading under way first, with its error, then either starts the new utterance or emits
// one error for it. The helper gets an id from a counter kept here, so its frames are told apart
// even when utterance ids repeat.
void SpeechService::speak(const Utterance& utterance) {
    cancel(true);
    const auto refuse = [&](const char* code) { emit(error_of(utterance.id, code)); };
    if (sample_rate_ == 0 || !ensure_helper()) return refuse("synthesis-unavailable");
    if (!ensure_player()) return refuse("audio-hardware");
    current_ = std::make_unique<Current>();
    current_->utterance = utterance;
    current_->helper_id = next_helper_id_++;
    helper_->send(speak::encode_speak(speak::speak_request(current_->helper_id, utterance.rate, utterance.pitch,
                                                           utterance.volume, utterance.voice, utterance.text)));
    helper_->set_reading(true);
    player_->begin(static_cast<int>(sample_rate_));
    start_ticking();
}

void SpeechService::cancel(bool report) {
    if (!current_) return;
    // Copied now, because `finish_current` destroys the record that holds them.
    const std::uint32_t id = current_->utterance.id;
    const bool sounding = current_->sounding;
    // Once synthesis is done, the helper has nothing left to cancel for this text.
    if (helper_ && !current_->synthesised) helper_->send(speak::encode_cancel());
    finish_current();
    if (report) emit(error_of(id, sounding ? "interrupted" : "canceled"));
}

void SpeechService::pause() {
    if (!current_ || current_->paused) return;
    current_->paused = true;
    player_->pause();
    if (current_->sounding) emit(event_of(current_->utterance.id, "pause", elapsed()));
}

void SpeechService::resume() {
    if (!current_ || !current_->paused) return;
    current_->paused = false;
    player_->resume();
    if (current_->sounding) emit(event_of(current_->utterance.id, "resume", elapsed()));
}

void SpeechService::on_sounding() {
    if (!current_ || current_->sounding) return;
    current_->sounding = true;
    emit(event_of(current_->utterance.id, "start"));
    // Marks at sample 0 go out right after the start, without waiting for a tick.
    deliver_marks(0);
}

void SpeechService::on_finished() {
    if (!current_) return;
    // The last tick may have come before the last marks were due; what is left goes out now, ahead
    // of the end event.
    deliver_marks(UINT64_MAX);
    // The length comes from the samples pushed, since the played position reads 0 by now: 33075
    // samples at 22050 Hz give 1.5 s.
    const SpeechEvent end =
        event_of(current_->utterance.id, "end", static_cast<double>(player_->pushed_samples()) / sample_rate_);
    finish_current();
    emit(end);
}

void SpeechService::fail(const std::string& code) {
    if (!current_) return;
    const std::uint32_t id = current_->utterance.id;
    finish_current();
    emit(error_of(id, code.c_str()));
}

// Emits nothing; that is left to the caller. Reading is turned on again because `on_audio` may
// have held it, and a helper blocked on a full pipe could not go on to the next text.
void SpeechService::finish_current() {
    current_.reset();
    stop_ticking();
    if (player_) player_->stop();
    // Whatever the helper still sends of the stopped text is read and dropped.
    if (helper_) helper_->set_reading(true);
}

void SpeechService::emit(SpeechEvent event) {
    if (listener_) listener_(event);
}

double SpeechService::elapsed() const {
    if (!player_ || sample_rate_ == 0) return 0;
    return static_cast<double>(player_->played_samples()) / sample_rate_;
}

// Emits the marks due by `played`: with marks at 0, 4410 and 11025 and 5000 samples played, the
// first two go out. It stops at the first mark not yet due, so it relies on marks arriving in
// sample order. `current_` is tested in each round because the listener may end the reading from
// an event.
void SpeechService::deliver_marks(std::uint64_t played) {
    while (current_ && !current_->marks.empty() && current_->marks.front().sample <= played) {
        const Mark mark = current_->marks.front();
        current_->marks.pop_front();
        SpeechEvent boundary =
            event_of(current_->utterance.id, "boundary", static_cast<double>(mark.sample) / sample_rate_);
        boundary.name = mark.kind == MarkKind::word ? "word" : "sentence";
        boundary.char_index = mark.start;
        boundary.char_length = mark.length;
        emit(boundary);
    }
}

void SpeechService::start_ticking() {
    if (!tick_source_) tick_source_ = g_timeout_add(kTickMs, on_tick, this);
}

void SpeechService::stop_ticking() {
    if (tick_source_) g_source_remove(tick_source_);
    tick_source_ = 0;
}

gboolean SpeechService::on_tick(gpointer self) {
    auto& service = *static_cast<SpeechService*>(self);
    if (!service.current_) {
        // Returning G_SOURCE_REMOVE ends the timer; with a stale id left here, `start_ticking`
        // would take it as still running.
        service.tick_source_ = 0;
        return G_SOURCE_REMOVE;
    }
    if (service.current_->sounding && !service.current_->paused) service.deliver_marks(service.player_->played_samples());
    if (service.helper_ && service.player_->queued_bytes() < kAheadLow * 2 * service.sample_rate_) {
        service.helper_->set_reading(true);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace lumid::backend::speech
