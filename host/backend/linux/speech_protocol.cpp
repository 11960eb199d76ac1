/*
 * Turns requests to the speech helper into length-prefixed frames, and its output back into typed
 * values. Bytes fed to the splitter collect until a whole frame is there; the frame's type byte
 * tells which decoder its body is for. The decoders read fields in wire order through a cursor
 * that remembers a short read, so they test it once at the end and return nothing for a malformed
 * body.
 */
#include "backend/linux/speech_protocol.h"

#include <algorithm>
#include <cmath>

namespace lumid::backend::speech {
namespace {

void append_u32(std::string& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xffu), static_cast<char>((value >> 8) & 0xffu),
                           static_cast<char>((value >> 16) & 0xffu), static_cast<char>(value >> 24)};
    out.append(bytes, 4);
}

// Fixed-point form for the wire: 1.25 becomes 1250, and a rate of 20 is clamped to 10 and sent as
// 10000. Infinities become 1 as well, not the nearest limit.
std::uint32_t thousandths(double value, double low, double high) {
    if (!std::isfinite(value)) value = 1;
    return static_cast<std::uint32_t>(std::lround(std::clamp(value, low, high) * 1000));
}

// Takes values off the front of a body; `ok` turns false on any short read.
class Cursor {
public:
    explicit Cursor(std::string_view body) : rest_(body) {}

    std::uint32_t u32() {
        if (rest_.size() < 4) return fail();
        // The step through unsigned char matters where char is signed: 0x80 would otherwise widen
        // to 0xffffff80 and spoil the higher bytes.
        const auto byte = [this](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(rest_[i])); };
        const std::uint32_t value = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
        rest_.remove_prefix(4);
        return value;
    }

    std::string text() {
        const std::uint32_t size = u32();
        if (rest_.size() < size) {
            fail();
            return {};
        }
        std::string value(rest_.substr(0, size));
        rest_.remove_prefix(size);
        return value;
    }

    std::string_view rest() const { return rest_; }
    bool done() const { return ok_ && rest_.empty(); }
    bool ok() const { return ok_; }

private:
    // Emptying the rest makes the failure stick: from here on u32 gives 0 and text gives an empty
    // string.
    std::uint32_t fail() {
        ok_ = false;
        rest_ = {};
        return 0;
    }

    std::string_view rest_;
    bool ok_ = true;
};

std::string frame(char type, std::string_view body) {
    std::string out;
    append_u32(out, static_cast<std::uint32_t>(body.size() + 1));
    out.push_back(type);
    out.append(body);
    return out;
}

}  // namespace

std::string encode_speak(const SpeakFrame& speak) {
    std::string body;
    append_u32(body, speak.id);
    append_u32(body, thousandths(speak.rate, 0.1, 10));
    append_u32(body, thousandths(speak.pitch, 0, 2));
    append_u32(body, thousandths(speak.volume, 0, 1));
    append_u32(body, static_cast<std::uint32_t>(speak.voice.size()));
    body.append(speak.voice);
    append_u32(body, static_cast<std::uint32_t>(speak.text.size()));
    body.append(speak.text);
    return frame('S', body);
}

std::string encode_cancel() { return frame('C', {}); }

std::optional<Frame> FrameSplitter::next() {
    if (broken_ || pending_.size() < 4) return std::nullopt;
    const std::uint32_t size = Cursor(pending_).u32();
    if (size == 0 || size > kMaxFrame) {
        broken_ = true;
        return std::nullopt;
    }
    if (pending_.size() - 4 < size) return std::nullopt;
    // The length counts the type byte: with 5, the type is at index 4, the body is the 4 bytes
    // from index 5, and 9 bytes are erased.
    Frame frame{pending_[4], pending_.substr(5, size - 1)};
    pending_.erase(0, 4 + size);
    return frame;
}

std::optional<Hello> decode_hello(std::string_view body) {
    Cursor cursor(body);
    Hello hello;
    hello.sample_rate = cursor.u32();
    const std::uint32_t count = cursor.u32();
    // The count comes from the helper, so the loop also stops at the first short read instead of
    // piling up empty voices.
    for (std::uint32_t i = 0; i < count && cursor.ok(); ++i) {
        Voice voice;
        voice.identifier = cursor.text();
        voice.name = cursor.text();
        voice.language = cursor.text();
        hello.voices.push_back(std::move(voice));
    }
    if (!cursor.done()) return std::nullopt;
    return hello;
}

std::optional<Audio> decode_audio(std::string_view body) {
    Cursor cursor(body);
    Audio audio;
    audio.id = cursor.u32();
    // A view into `body`, not a copy: it is valid only while the caller keeps those bytes.
    audio.pcm = cursor.rest();
    if (!cursor.ok() || audio.pcm.size() % 2 != 0) return std::nullopt;
    return audio;
}

std::optional<Mark> decode_mark(std::string_view body) {
    Cursor cursor(body);
    Mark mark;
    mark.id = cursor.u32();
    const std::uint32_t kind = cursor.u32();
    mark.sample = cursor.u32();
    mark.start = cursor.u32();
    mark.length = cursor.u32();
    // An unknown kind is refused before the cast, so a returned mark holds a named MarkKind.
    if (!cursor.done() || (kind != 1 && kind != 2)) return std::nullopt;
    mark.kind = static_cast<MarkKind>(kind);
    return mark;
}

std::optional<End> decode_end(std::string_view body) {
    Cursor cursor(body);
    End end;
    end.id = cursor.u32();
    const std::uint32_t status = cursor.u32();
    end.samples = cursor.u32();
    if (!cursor.done() || status > 2) return std::nullopt;
    end.status = static_cast<EndStatus>(status);
    return end;
}

}  // namespace lumid::backend::speech
