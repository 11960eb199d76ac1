// SPDX-License-Identifier: MIT
// The pipe protocol between the host and lumid-speak, written once for both
// sides: the host (MIT) and the helper (GPL-3.0-or-later) each link it.
//
// Both directions carry frames: a 4-byte little-endian length N (1 to
// kMaxFrame), then N bytes: one type byte and the frame's body. Integers are
// little-endian u32; a text is a u32 byte count followed by UTF-8 bytes.
//
// Host -> helper (on the helper's standard input):
//   'S' speak   id, rate, pitch, volume (each in thousandths of the page's
//               value: rate 1000 = normal speed, pitch 1000 = normal pitch,
//               volume 1000 = full), voice identifier (text, empty = the first
//               Arabic voice), the text to read (text)
//   'C' cancel  no body
// Any frame that arrives while a text is being synthesised interrupts it: the
// helper ends that text with status canceled and then handles the frame.
//
// Helper -> host (on its standard output):
//   'H' hello   sample rate, voice count, then per voice: identifier, name,
//               language (texts). Sent once, first. Sample rate 0: no engine.
//   'A' audio   id, then signed 16-bit little-endian mono samples at the sample rate
//   'M' mark    id, kind (1 word, 2 sentence), sample offset from the start of
//               the text's audio, start and length in UTF-16 code units of
//               the text as the page holds it
//   'E' end     id, status (0 done, 1 canceled, 2 failed), total samples
//
// The helper ends when its standard input ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumid::speak {

inline constexpr std::uint32_t kMaxFrame = 1u << 20;

enum class FrameType : char { speak = 'S', cancel = 'C', hello = 'H', audio = 'A', mark = 'M', end = 'E' };
enum class MarkKind : std::uint32_t { word = 1, sentence = 2 };
enum class EndStatus : std::uint32_t { done = 0, canceled = 1, failed = 2 };

struct Frame {
    FrameType type;
    std::string body;
};

struct SpeakRequest {
    std::uint32_t id = 0;
    std::uint32_t rate = 1000;
    std::uint32_t pitch = 1000;
    std::uint32_t volume = 1000;
    std::string voice;
    std::string text;
};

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
    std::string_view pcm;  // into the frame's body
};

struct Mark {
    std::uint32_t id = 0;
    MarkKind kind = MarkKind::word;
    std::uint32_t sample = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
};

struct End {
    std::uint32_t id = 0;
    EndStatus status = EndStatus::done;
    std::uint32_t samples = 0;
};

// A speak request from the page's values (1 = normal; rate 0.1 to 10, pitch
// 0 to 2, volume 0 to 1): values outside are clamped, a non-number is 1.
SpeakRequest speak_request(std::uint32_t id, double rate, double pitch, double volume, std::string voice,
                           std::string text);

// Writing: a whole frame, header included.
std::string encode_frame(FrameType type, std::string_view body);
std::string encode_speak(const SpeakRequest& request);
std::string encode_cancel();
std::string encode_hello(std::uint32_t sample_rate, const std::vector<Voice>& voices);
std::string encode_audio(std::uint32_t id, const std::int16_t* samples, std::size_t count);
std::string encode_mark(std::uint32_t id, MarkKind kind, std::uint32_t sample, std::uint32_t start,
                        std::uint32_t length);
std::string encode_end(std::uint32_t id, EndStatus status, std::uint32_t samples);

// Reading: splits a byte stream into frames. feed() appends bytes; next()
// gives the next complete frame. A length of 0 or above kMaxFrame breaks the
// stream for good (failed() turns true): the other side is not speaking the
// protocol.
class FrameReader {
public:
    void feed(std::string_view bytes);
    std::optional<Frame> next();
    bool failed() const { return failed_; }
    // True while bytes fed have not all been taken as frames.
    bool has_pending() const { return start_ < buffer_.size(); }

private:
    std::string buffer_;
    std::size_t start_ = 0;
    bool failed_ = false;
};

// A frame's body; nullopt when it is malformed.
std::optional<SpeakRequest> decode_speak(std::string_view body);
std::optional<Hello> decode_hello(std::string_view body);
std::optional<Audio> decode_audio(std::string_view body);
std::optional<Mark> decode_mark(std::string_view body);
std::optional<End> decode_end(std::string_view body);

}  // namespace lumid::speak
