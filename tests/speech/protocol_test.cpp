// The pipe protocol between the host and lumid-speak: what one side writes,
// the other reads, across any cut of the byte stream; broken input is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "backend/linux/speech_protocol.h"
#include "protocol.h"

namespace host = lumid::backend::speech;
namespace helper = lumid::speak;

namespace {

// Feeds `bytes` to the helper's reader in pieces of `step` bytes.
std::vector<helper::Frame> helper_reads(const std::string& bytes, std::size_t step) {
    helper::FrameReader reader;
    std::vector<helper::Frame> frames;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        reader.feed(std::string_view(bytes).substr(at, step));
        while (auto frame = reader.next()) frames.push_back(*frame);
    }
    EXPECT_FALSE(reader.failed());
    EXPECT_FALSE(reader.has_pending());
    return frames;
}

std::vector<host::Frame> host_reads(const std::string& bytes, std::size_t step) {
    host::FrameSplitter splitter;
    std::vector<host::Frame> frames;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        splitter.feed(std::string_view(bytes).substr(at, step));
        while (auto frame = splitter.next()) frames.push_back(*frame);
    }
    EXPECT_FALSE(splitter.broken());
    return frames;
}

}  // namespace

TEST(SpeechProtocol, HostRequestsReachTheHelperWhateverTheCuts) {
    host::SpeakFrame speak;
    speak.id = 7;
    speak.rate = 1.5;
    speak.pitch = 0.5;
    speak.volume = 0.25;
    speak.voice = "sem/ar";
    speak.text = "مَرْحَبًا بِكَ 😀";
    const std::string bytes = host::encode_speak(speak) + host::encode_cancel() + host::encode_speak(speak);
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{7}, bytes.size()}) {
        const auto frames = helper_reads(bytes, step);
        ASSERT_EQ(frames.size(), 3u) << "step " << step;
        EXPECT_EQ(frames[0].type, helper::FrameType::speak);
        EXPECT_EQ(frames[1].type, helper::FrameType::cancel);
        EXPECT_TRUE(frames[1].body.empty());
        const auto request = helper::decode_speak(frames[0].body);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->id, 7u);
        EXPECT_EQ(request->rate, 1500u);
        EXPECT_EQ(request->pitch, 500u);
        EXPECT_EQ(request->volume, 250u);
        EXPECT_EQ(request->voice, "sem/ar");
        EXPECT_EQ(request->text, speak.text);
    }
}

// The page may set any finite number; the host keeps each within the range
// the standard gives it, and sends the normal value for anything else.
TEST(SpeechProtocol, PageValuesAreClampedBeforeTheyLeave) {
    struct Case {
        double rate, pitch, volume;
        std::uint32_t want_rate, want_pitch, want_volume;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{1, 1, 1, 1000, 1000, 1000}, Case{20, 3, 2, 10000, 2000, 1000},
                          Case{0, -1, -0.5, 100, 0, 0}, Case{nan, inf, nan, 1000, 1000, 1000}}) {
        host::SpeakFrame speak;
        speak.id = 1;
        speak.rate = c.rate;
        speak.pitch = c.pitch;
        speak.volume = c.volume;
        const auto frames = helper_reads(host::encode_speak(speak), 64);
        ASSERT_EQ(frames.size(), 1u);
        const auto request = helper::decode_speak(frames[0].body);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->rate, c.want_rate) << c.rate;
        EXPECT_EQ(request->pitch, c.want_pitch) << c.pitch;
        EXPECT_EQ(request->volume, c.want_volume) << c.volume;
    }
}

TEST(SpeechProtocol, HelperFramesReachTheHostWhateverTheCuts) {
    const std::int16_t samples[] = {0, 1, -1, 32767, -32768};
    const std::string bytes =
        helper::encode_hello(22050, {{"sem/ar", "Arabic", "ar"}, {"x/ar-eg", "مصري", "ar-eg"}}) +
        helper::encode_mark(3, helper::MarkKind::sentence, 0, 0, 0) +
        helper::encode_mark(3, helper::MarkKind::word, 14927, 9, 5) + helper::encode_audio(3, samples, 5) +
        helper::encode_end(3, helper::EndStatus::canceled, 5);
    for (std::size_t step : {std::size_t{1}, std::size_t{5}, bytes.size()}) {
        const auto frames = host_reads(bytes, step);
        ASSERT_EQ(frames.size(), 5u);

        const auto hello = host::decode_hello(frames[0].body);
        ASSERT_TRUE(hello);
        EXPECT_EQ(hello->sample_rate, 22050u);
        ASSERT_EQ(hello->voices.size(), 2u);
        EXPECT_EQ(hello->voices[1].identifier, "x/ar-eg");
        EXPECT_EQ(hello->voices[1].name, "مصري");
        EXPECT_EQ(hello->voices[1].language, "ar-eg");

        const auto sentence = host::decode_mark(frames[1].body);
        ASSERT_TRUE(sentence);
        EXPECT_EQ(sentence->kind, host::MarkKind::sentence);
        const auto word = host::decode_mark(frames[2].body);
        ASSERT_TRUE(word);
        EXPECT_EQ(word->id, 3u);
        EXPECT_EQ(word->kind, host::MarkKind::word);
        EXPECT_EQ(word->sample, 14927u);
        EXPECT_EQ(word->start, 9u);
        EXPECT_EQ(word->length, 5u);

        const auto audio = host::decode_audio(frames[3].body);
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->id, 3u);
        // Little-endian signed 16-bit, as GStreamer's S16LE takes them.
        EXPECT_EQ(audio->pcm, std::string("\x00\x00\x01\x00\xff\xff\xff\x7f\x00\x80", 10));

        const auto end = host::decode_end(frames[4].body);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, host::EndStatus::canceled);
        EXPECT_EQ(end->samples, 5u);
    }
}

TEST(SpeechProtocol, BrokenStreamsAndBodiesAreRefused) {
    // A length of zero, or beyond the limit, ends the stream on both sides.
    for (const std::string& header : {std::string("\0\0\0\0", 4), std::string("\x01\x00\x10\x00", 4)}) {
        host::FrameSplitter splitter;
        splitter.feed(header + "Hxxxx");
        EXPECT_FALSE(splitter.next());
        EXPECT_TRUE(splitter.broken());
        helper::FrameReader reader;
        reader.feed(header + "Sxxxx");
        EXPECT_FALSE(reader.next());
        EXPECT_TRUE(reader.failed());
    }
    // An incomplete frame waits for the rest.
    host::FrameSplitter splitter;
    const std::string end = helper::encode_end(1, helper::EndStatus::done, 0);
    splitter.feed(end.substr(0, end.size() - 1));
    EXPECT_FALSE(splitter.next());
    EXPECT_FALSE(splitter.broken());

    // Bodies that are short, too long or out of range.
    const std::string end_body = end.substr(5);
    EXPECT_FALSE(host::decode_end(end_body.substr(0, 11)));
    EXPECT_FALSE(host::decode_end(end_body + "x"));
    EXPECT_FALSE(host::decode_end(helper::encode_end(1, static_cast<helper::EndStatus>(3), 0).substr(5)));
    EXPECT_FALSE(host::decode_mark(helper::encode_mark(1, static_cast<helper::MarkKind>(9), 0, 0, 0).substr(5)));
    EXPECT_FALSE(host::decode_audio(std::string("\x01\x00\x00\x00\x05", 5)));  // half a sample
    std::string hello_body = helper::encode_hello(22050, {{"sem/ar", "Arabic", "ar"}}).substr(5);
    EXPECT_FALSE(host::decode_hello(hello_body.substr(0, hello_body.size() - 1)));
    hello_body[4] = 2;  // claims two voices, holds one
    EXPECT_FALSE(host::decode_hello(hello_body));

    host::SpeakFrame speak;
    speak.text = "نص";
    std::string speak_body = host::encode_speak(speak).substr(5);
    EXPECT_TRUE(helper::decode_speak(speak_body));
    EXPECT_FALSE(helper::decode_speak(speak_body + "x"));
    EXPECT_FALSE(helper::decode_speak(speak_body.substr(0, speak_body.size() - 1)));
}
