// The pipe protocol between the host and lumid-speak, one codec for both
// sides: what one side writes, the other reads, across any cut of the byte
// stream; broken input is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "speech/protocol.h"

namespace speak = lumid::speak;

namespace {

// Feeds `bytes` to the helper's reader in pieces of `step` bytes.
std::vector<speak::Frame> helper_reads(const std::string& bytes, std::size_t step) {
    // One reader lives through the whole loop, because a frame cut by a piece boundary must be
    // held until later pieces complete it.
    speak::FrameReader reader;
    std::vector<speak::Frame> frames;
    // The last piece may be shorter than `step`, since substr stops at the end: 10 bytes with a
    // step of 7 give pieces of 7 and 3. A step of 0 would never end the loop.
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        reader.feed(std::string_view(bytes).substr(at, step));
        while (auto frame = reader.next()) frames.push_back(*frame);
    }
    // Both must hold after the last byte: a reader that failed would return no more frames, and
    // pending bytes would mean the input did not end on a frame boundary.
    EXPECT_FALSE(reader.failed());
    EXPECT_FALSE(reader.has_pending());
    return frames;
}

// The same loop for frames going to the host. It does not look for leftover bytes, so an
// unfinished last frame shows only as a lower count in the caller.
std::vector<speak::Frame> host_reads(const std::string& bytes, std::size_t step) {
    speak::FrameReader splitter;
    std::vector<speak::Frame> frames;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        splitter.feed(std::string_view(bytes).substr(at, step));
        while (auto frame = splitter.next()) frames.push_back(*frame);
    }
    EXPECT_FALSE(splitter.failed());
    return frames;
}

}  // namespace

TEST(SpeechProtocol, HostRequestsReachTheHelperWhateverTheCuts) {
    // The factors travel as whole thousandths, so 1.5 arrives as 1500 and 0.25 as 250. The text
    // has multi-byte UTF-8 characters, which the small steps below cut in the middle.
    const auto sent = speak::speak_request(7, 1.5, 0.5, 0.25, "sem/ar", "مَرْحَبًا بِكَ 😀");
    const std::string bytes = speak::encode_speak(sent) + speak::encode_cancel() + speak::encode_speak(sent);
    // A step of 1 splits every length header. The full size hands over all three frames in one
    // feed, so the reader must give them out one after another.
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{7}, bytes.size()}) {
        const auto frames = helper_reads(bytes, step);
        ASSERT_EQ(frames.size(), 3u) << "step " << step;
        EXPECT_EQ(frames[0].type, speak::FrameType::speak);
        EXPECT_EQ(frames[1].type, speak::FrameType::cancel);
        // A cancel is complete without a body. As a length of zero is refused, the length in the
        // header has to count the type byte too.
        EXPECT_TRUE(frames[1].body.empty());
        const auto request = speak::decode_speak(frames[0].body);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->id, 7u);
        EXPECT_EQ(request->rate, 1500u);
        EXPECT_EQ(request->pitch, 500u);
        EXPECT_EQ(request->volume, 250u);
        EXPECT_EQ(request->voice, "sem/ar");
        EXPECT_EQ(request->text, sent.text);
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
    // Rate is held to 100..10000, pitch to 0..2000 and volume to 0..1000: 20 becomes 10000 and
    // -0.5 becomes 0. Infinity is not taken to the upper limit but, like NaN, replaced by 1000.
    for (const Case& c : {Case{1, 1, 1, 1000, 1000, 1000}, Case{20, 3, 2, 10000, 2000, 1000},
                          Case{0, -1, -0.5, 100, 0, 0}, Case{nan, inf, nan, 1000, 1000, 1000}}) {
        // The values are checked after encoding and decoding, so the case covers what the helper
        // would receive and not just what speak_request returns.
        const auto frames = helper_reads(speak::encode_speak(speak::speak_request(1, c.rate, c.pitch, c.volume, "", "")), 64);
        ASSERT_EQ(frames.size(), 1u);
        const auto request = speak::decode_speak(frames[0].body);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->rate, c.want_rate) << c.rate;
        EXPECT_EQ(request->pitch, c.want_pitch) << c.pitch;
        EXPECT_EQ(request->volume, c.want_volume) << c.volume;
    }
}

TEST(SpeechProtocol, HelperFramesReachTheHostWhateverTheCuts) {
    // Zero, both signs of one and both ends of the 16-bit range: -1 becomes FF FF and -32768
    // becomes 00 80. Several of these bytes are zero, so the expected string below needs its
    // explicit length of 10.
    const std::int16_t samples[] = {0, 1, -1, 32767, -32768};
    const std::string bytes =
        speak::encode_hello(22050, {{"sem/ar", "Arabic", "ar"}, {"x/ar-eg", "مصري", "ar-eg"}}) +
        speak::encode_mark(3, speak::MarkKind::sentence, 0, 0, 0) +
        speak::encode_mark(3, speak::MarkKind::word, 14927, 9, 5) + speak::encode_audio(3, samples, 5) +
        speak::encode_end(3, speak::EndStatus::canceled, 5);
    for (std::size_t step : {std::size_t{1}, std::size_t{5}, bytes.size()}) {
        const auto frames = host_reads(bytes, step);
        // The checks below go by index, so frames must come out in the order they were written:
        // hello, sentence mark, word mark, audio, end.
        ASSERT_EQ(frames.size(), 5u);

        const auto hello = speak::decode_hello(frames[0].body);
        ASSERT_TRUE(hello);
        EXPECT_EQ(hello->sample_rate, 22050u);
        ASSERT_EQ(hello->voices.size(), 2u);
        EXPECT_EQ(hello->voices[1].identifier, "x/ar-eg");
        EXPECT_EQ(hello->voices[1].name, "مصري");
        EXPECT_EQ(hello->voices[1].language, "ar-eg");

        const auto sentence = speak::decode_mark(frames[1].body);
        ASSERT_TRUE(sentence);
        EXPECT_EQ(sentence->kind, speak::MarkKind::sentence);
        const auto word = speak::decode_mark(frames[2].body);
        ASSERT_TRUE(word);
        EXPECT_EQ(word->id, 3u);
        EXPECT_EQ(word->kind, speak::MarkKind::word);
        // 14927 is 0x3A4F and needs two bytes, so a codec that kept only the lowest one would be
        // caught here.
        EXPECT_EQ(word->sample, 14927u);
        EXPECT_EQ(word->start, 9u);
        EXPECT_EQ(word->length, 5u);

        const auto audio = speak::decode_audio(frames[3].body);
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->id, 3u);
        // Little-endian signed 16-bit, as GStreamer's S16LE takes them.
        EXPECT_EQ(audio->pcm, std::string("\x00\x00\x01\x00\xff\xff\xff\x7f\x00\x80", 10));

        const auto end = speak::decode_end(frames[4].body);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, speak::EndStatus::canceled);
        EXPECT_EQ(end->samples, 5u);
    }
}

TEST(SpeechProtocol, BrokenStreamsAndBodiesAreRefused) {
    // A length of zero, or beyond the limit, ends the stream on both sides.
    for (const std::string& header : {std::string("\0\0\0\0", 4), std::string("\x01\x00\x10\x00", 4)}) {
        // The second header reads, lowest byte first, as 0x00100001, one more than 1 MiB. The
        // length alone must condemn the stream: only five bytes follow it, and the reader may not
        // wait for the rest.
        speak::FrameReader splitter;
        splitter.feed(header + "Hxxxx");
        EXPECT_FALSE(splitter.next());
        EXPECT_TRUE(splitter.failed());
        speak::FrameReader reader;
        reader.feed(header + "Sxxxx");
        EXPECT_FALSE(reader.next());
        EXPECT_TRUE(reader.failed());
    }
    // An incomplete frame waits for the rest.
    speak::FrameReader splitter;
    // Without its last byte the frame gives nothing yet, but failed() stays false. That is what
    // tells a caller to read on instead of giving up the stream.
    const std::string end = speak::encode_end(1, speak::EndStatus::done, 0);
    splitter.feed(end.substr(0, end.size() - 1));
    EXPECT_FALSE(splitter.next());
    EXPECT_FALSE(splitter.failed());

    // Bodies that are short, too long or out of range.
    const std::string end_body = end.substr(5);
    EXPECT_FALSE(speak::decode_end(end_body.substr(0, 11)));
    EXPECT_FALSE(speak::decode_end(end_body + "x"));
    // The casts make values outside the enums, which the decoders must refuse even though the body
    // has the right size.
    EXPECT_FALSE(speak::decode_end(speak::encode_end(1, static_cast<speak::EndStatus>(3), 0).substr(5)));
    EXPECT_FALSE(speak::decode_mark(speak::encode_mark(1, static_cast<speak::MarkKind>(9), 0, 0, 0).substr(5)));
    EXPECT_FALSE(speak::decode_audio(std::string("\x01\x00\x00\x00\x05", 5)));  // half a sample
    std::string hello_body = speak::encode_hello(22050, {{"sem/ar", "Arabic", "ar"}}).substr(5);
    // This runs before the count is altered below, so the missing last byte is the only reason for
    // the refusal.
    EXPECT_FALSE(speak::decode_hello(hello_body.substr(0, hello_body.size() - 1)));
    hello_body[4] = 2;  // claims two voices, holds one
    EXPECT_FALSE(speak::decode_hello(hello_body));

    speak::SpeakRequest sent;
    sent.text = "نص";
    std::string speak_body = speak::encode_speak(sent).substr(5);
    // The untouched body is accepted first. This shows that the two refusals after it come from
    // the one byte added or removed, and not from the empty voice or another default field.
    EXPECT_TRUE(speak::decode_speak(speak_body));
    EXPECT_FALSE(speak::decode_speak(speak_body + "x"));
    EXPECT_FALSE(speak::decode_speak(speak_body.substr(0, speak_body.size() - 1)));
}
