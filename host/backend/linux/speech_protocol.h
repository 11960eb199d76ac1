// The host's side of the read-aloud helper's pipe protocol: the frames it
// sends (speak, cancel) and the ones it reads (hello, audio, mark, end).
// Frames: a 4-byte little-endian length N, then N bytes: a type byte and the
// body; integers are little-endian u32, a text is its byte count then UTF-8.
// The helper (host/speech, its own GPL program) documents the frames in full.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumid::backend::speech {

inline constexpr std::uint32_t kMaxFrame = 1u << 20;

enum class HelperFrame : char { hello = 'H', audio = 'A', mark = 'M', end = 'E' };
enum class MarkKind : std::uint32_t { word = 1, sentence = 2 };
enum class EndStatus : std::uint32_t { done = 0, canceled = 1, failed = 2 };

struct Voice {
    std::string identifier;
    std::string name;
    std::string language;
};

struct Hello {
    std::uint32_t sample_rate = 0;  // 0: the helper has no speech engine
    std::vector<Voice> voices;
};

struct Audio {
    std::uint32_t id = 0;
    std::string_view pcm;  // signed 16-bit little-endian mono samples
};

struct Mark {
    std::uint32_t id = 0;
    MarkKind kind = MarkKind::word;
    std::uint32_t sample = 0;  // from the start of the text's audio
    std::uint32_t start = 0;   // in UTF-16 code units of the text
    std::uint32_t length = 0;
};

struct End {
    std::uint32_t id = 0;
    EndStatus status = EndStatus::done;
    std::uint32_t samples = 0;
};

// Rate, pitch and volume as the page gives them (1 = normal; rate 0.1 to 10,
// pitch 0 to 2, volume 0 to 1); values outside are clamped, a non-number is 1.
struct SpeakFrame {
    std::uint32_t id = 0;
    double rate = 1;
    double pitch = 1;
    double volume = 1;
    std::string voice;  // a voice identifier from the hello, or empty
    std::string text;
};

std::string encode_speak(const SpeakFrame& speak);
std::string encode_cancel();

struct Frame {
    char type = 0;
    std::string body;
};

// Cuts the helper's output into frames. A length of 0 or over kMaxFrame
// breaks the stream for good: broken() turns true.
class FrameSplitter {
public:
    void feed(std::string_view bytes) { pending_.append(bytes); }
    std::optional<Frame> next();
    bool broken() const { return broken_; }

private:
    std::string pending_;
    bool broken_ = false;
};

std::optional<Hello> decode_hello(std::string_view body);
std::optional<Audio> decode_audio(std::string_view body);
std::optional<Mark> decode_mark(std::string_view body);
std::optional<End> decode_end(std::string_view body);

}  // namespace lumid::backend::speech
