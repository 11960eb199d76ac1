// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol.h"

namespace lumid::speak {
namespace {

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xffu));
}

void put_text(std::string& out, std::string_view text) {
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// Reads from the front of a body; any read past its end marks it broken.
struct BodyReader {
    std::string_view rest;
    bool ok = true;

    std::uint32_t u32() {
        if (rest.size() < 4) {
            ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(rest[static_cast<std::size_t>(i)]);
        rest.remove_prefix(4);
        return value;
    }

    std::string text() {
        const std::uint32_t size = u32();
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
    put_u32(out, static_cast<std::uint32_t>(body.size() + 1));
    out.push_back(static_cast<char>(type));
    out.append(body);
    return out;
}

std::string encode_hello(std::uint32_t sample_rate, const std::vector<Voice>& voices) {
    std::string body;
    put_u32(body, sample_rate);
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
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<Frame> FrameReader::next() {
    if (failed_) return std::nullopt;
    BodyReader header{std::string_view(buffer_).substr(start_)};
    const std::uint32_t size = header.u32();
    if (!header.ok) return std::nullopt;
    if (size == 0 || size > kMaxFrame) {
        failed_ = true;
        return std::nullopt;
    }
    if (header.rest.size() < size) return std::nullopt;
    Frame frame{static_cast<FrameType>(header.rest[0]), std::string(header.rest.substr(1, size - 1))};
    start_ += 4 + size;
    // Keep the buffer from growing: drop what has been read once it is most of it.
    if (start_ > buffer_.size() / 2) {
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
    if (!reader.ok || !reader.rest.empty()) return std::nullopt;
    return request;
}

}  // namespace lumid::speak
