// SPDX-License-Identifier: MIT
#include "protocol.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumid::speak {
namespace {

// Shifting puts the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02
// 01.
void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xffu));
}

void put_text(std::string& out, std::string_view text) {
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

std::uint32_t thousandths(double value, double low, double high) {
    // NaN would pass through std::clamp into lround, so it is replaced first. Infinity also
    // becomes 1 here, not the upper limit; a finite 1.25 within range gives 1250.
    if (!std::isfinite(value)) value = 1;
    return static_cast<std::uint32_t>(std::lround(std::clamp(value, low, high) * 1000));
}

// Reads from the front of a body; any read past its end marks it broken.
struct BodyReader {
    std::string_view rest;
    bool ok = true;

    // Leftover bytes count as malformed too, so a body must match its layout exactly.
    bool done() const { return ok && rest.empty(); }

    std::uint32_t u32() {
        if (rest.size() < 4) {
            // ok never returns to true, so a decoder can read all its fields in a row and check
            // once at the end.
            ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        // Starts at the highest byte, the last one stored. The unsigned char cast keeps bytes from
        // 0x80 up from sign-extending into the value.
        for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(rest[static_cast<std::size_t>(i)]);
        rest.remove_prefix(4);
        return value;
    }

    std::string text() {
        const std::uint32_t size = u32();
        // The declared size is compared with what is left before anything is copied, so an
        // oversized count allocates nothing.
        if (!ok || rest.size() < size) {
            ok = false;
            return {};
        }
        std::string value(rest.substr(0, size));
        rest.remove_prefix(size);
        return value;
    }
};

}  // namespace

std::string encode_frame(FrameType type, std::string_view body) {
    std::string out;
    out.reserve(5 + body.size());
    // The length counts the type byte but not itself: a cancel frame is 01 00 00 00 followed by
    // 'C'.
    put_u32(out, static_cast<std::uint32_t>(body.size() + 1));
    out.push_back(static_cast<char>(type));
    out.append(body);
    return out;
}

SpeakRequest speak_request(std::uint32_t id, double rate, double pitch, double volume, std::string voice,
                           std::string text) {
    return {id, thousandths(rate, 0.1, 10), thousandths(pitch, 0, 2), thousandths(volume, 0, 1), std::move(voice),
            std::move(text)};
}

std::string encode_speak(const SpeakRequest& request) {
    std::string body;
    // The order of these fields, then voice and text, must match the reads in decode_speak.
    for (std::uint32_t value : {request.id, request.rate, request.pitch, request.volume}) put_u32(body, value);
    put_text(body, request.voice);
    put_text(body, request.text);
    return encode_frame(FrameType::speak, body);
}

std::string encode_cancel() { return encode_frame(FrameType::cancel, {}); }

std::string encode_hello(std::uint32_t sample_rate, const std::vector<Voice>& voices) {
    std::string body;
    put_u32(body, sample_rate);
    // The count goes before the voices because decode_hello uses it to know how many triples to
    // read.
    put_u32(body, static_cast<std::uint32_t>(voices.size()));
    for (const auto& voice : voices) {
        put_text(body, voice.identifier);
        put_text(body, voice.name);
        put_text(body, voice.language);
    }
    return encode_frame(FrameType::hello, body);
}

std::string encode_audio(std::uint32_t id, const std::int16_t* samples, std::size_t count) {
    std::string body;
    body.reserve(4 + 2 * count);
    put_u32(body, id);
    for (std::size_t i = 0; i < count; ++i) {
        // Going through uint16_t gives the two's complement bits to split: -2 is 0xFFFE, written
        // as FE FF.
        const auto value = static_cast<std::uint16_t>(samples[i]);
        body.push_back(static_cast<char>(value & 0xffu));
        body.push_back(static_cast<char>(value >> 8));
    }
    return encode_frame(FrameType::audio, body);
}

std::string encode_mark(std::uint32_t id, MarkKind kind, std::uint32_t sample, std::uint32_t start,
                        std::uint32_t length) {
    std::string body;
    for (std::uint32_t value : {id, static_cast<std::uint32_t>(kind), sample, start, length}) put_u32(body, value);
    return encode_frame(FrameType::mark, body);
}

std::string encode_end(std::uint32_t id, EndStatus status, std::uint32_t samples) {
    std::string body;
    for (std::uint32_t value : {id, static_cast<std::uint32_t>(status), samples}) put_u32(body, value);
    return encode_frame(FrameType::end, body);
}

void FrameReader::feed(std::string_view bytes) {
    // With everything already taken, the buffer can restart at zero without moving any bytes.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<Frame> FrameReader::next() {
    if (failed_) return std::nullopt;
    // This reads through a view of buffer_, so nothing may change the buffer until the frame has
    // been copied out.
    BodyReader header{std::string_view(buffer_).substr(start_)};
    const std::uint32_t size = header.u32();
    // start_ has not moved, so the same header is read again once more bytes arrive.
    if (!header.ok) return std::nullopt;
    // Checked before waiting for the body, so a bad length fails at once instead of buffering up
    // to it. Zero is invalid because even an empty body has a type byte.
    if (size == 0 || size > kMaxFrame) {
        failed_ = true;
        return std::nullopt;
    }
    if (header.rest.size() < size) return std::nullopt;
    // The type byte is cast unchecked, so callers must handle values outside FrameType. The body
    // is size - 1 bytes, copied so that it survives the erase below.
    Frame frame{static_cast<FrameType>(header.rest[0]), std::string(header.rest.substr(1, size - 1))};
    start_ += 4 + size;
    // Keep the buffer from growing: drop what has been read once it is most of it.
    if (start_ > buffer_.size() / 2) {
        // Fewer bytes are moved than dropped: with 100 buffered and 60 read, 40 shift down. This
        // keeps the cost of many small frames low.
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return frame;
}

std::optional<SpeakRequest> decode_speak(std::string_view body) {
    BodyReader reader{body};
    SpeakRequest request;
    request.id = reader.u32();
    request.rate = reader.u32();
    request.pitch = reader.u32();
    request.volume = reader.u32();
    request.voice = reader.text();
    request.text = reader.text();
    if (!reader.done()) return std::nullopt;
    return request;
}

std::optional<Hello> decode_hello(std::string_view body) {
    BodyReader reader{body};
    Hello hello;
    hello.sample_rate = reader.u32();
    const std::uint32_t count = reader.u32();
    // Testing ok ends the loop at the first failed read, however large the count claims to be. The
    // partial voice is pushed, but the done() check then discards the whole hello.
    for (std::uint32_t i = 0; i < count && reader.ok; ++i) {
        Voice voice;
        voice.identifier = reader.text();
        voice.name = reader.text();
        voice.language = reader.text();
        hello.voices.push_back(std::move(voice));
    }
    if (!reader.done()) return std::nullopt;
    return hello;
}

std::optional<Audio> decode_audio(std::string_view body) {
    BodyReader reader{body};
    Audio audio;
    audio.id = reader.u32();
    // The samples are whatever follows the id, viewed rather than copied, so the body must outlive
    // the returned Audio. No samples at all is valid; an odd byte count is not, as each sample
    // takes two.
    audio.pcm = reader.rest;
    if (!reader.ok || audio.pcm.size() % 2 != 0) return std::nullopt;
    return audio;
}

std::optional<Mark> decode_mark(std::string_view body) {
    BodyReader reader{body};
    Mark mark;
    mark.id = reader.u32();
    const std::uint32_t kind = reader.u32();
    mark.sample = reader.u32();
    mark.start = reader.u32();
    mark.length = reader.u32();
    // The raw number is checked before the cast, so a returned mark holds a named MarkKind.
    if (!reader.done() || (kind != 1 && kind != 2)) return std::nullopt;
    mark.kind = static_cast<MarkKind>(kind);
    return mark;
}

std::optional<End> decode_end(std::string_view body) {
    BodyReader reader{body};
    End end;
    end.id = reader.u32();
    const std::uint32_t status = reader.u32();
    end.samples = reader.u32();
    // status is unsigned, so this one comparison leaves just 0, 1 and 2 for the cast.
    if (!reader.done() || status > 2) return std::nullopt;
    end.status = static_cast<EndStatus>(status);
    return end;
}

}  // namespace lumid::speak
