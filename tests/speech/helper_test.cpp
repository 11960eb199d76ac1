// The real lumid-speak with espeak-ng behind it, driven through its pipes as
// the host drives it: its voices, the audio and positions of a text, and a
// text interrupted by the next frame.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "speech/protocol.h"

namespace speech = lumid::speak;

namespace {

class Helper {
public:
    Helper() {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        pid_ = fork();
        EXPECT_GE(pid_, 0);
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execl(LUMID_SPEAK_PROGRAM, LUMID_SPEAK_PROGRAM, nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }

    ~Helper() {
        if (input_ >= 0) close(input_);
        close(output_);
        // Only the helper: a pid of -1 or 0 would reach every process.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void send(const std::string& bytes) { ASSERT_EQ(write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    void close_input() {
        close(input_);
        input_ = -1;
    }

    // The next frame, waiting up to 20 s; nullopt at the end of the output.
    std::optional<speech::Frame> next() {
        for (;;) {
            if (auto frame = splitter_.next()) return frame;
            pollfd ready{output_, POLLIN, 0};
            if (poll(&ready, 1, 20000) <= 0) return std::nullopt;
            char buffer[65536];
            const ssize_t got = read(output_, buffer, sizeof buffer);
            if (got <= 0) return std::nullopt;
            splitter_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
    }

    int exit_status() {
        int status = -1;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    speech::FrameReader splitter_;
};

struct Reading {
    std::vector<speech::Mark> marks;
    std::uint64_t samples = 0;
    std::optional<speech::End> end;
};

Reading read_text(Helper& helper, std::uint32_t id) {
    Reading reading;
    while (auto frame = helper.next()) {
        if (frame->type == speech::FrameType::mark) {
            auto mark = speech::decode_mark(frame->body);
            EXPECT_TRUE(mark);
            if (mark && mark->id == id) reading.marks.push_back(*mark);
        } else if (frame->type == speech::FrameType::audio) {
            auto audio = speech::decode_audio(frame->body);
            EXPECT_TRUE(audio);
            if (audio && audio->id == id) reading.samples += audio->pcm.size() / 2;
        } else if (frame->type == speech::FrameType::end) {
            reading.end = speech::decode_end(frame->body);
            if (reading.end && reading.end->id == id) break;
        }
    }
    return reading;
}

speech::Hello hello_of(Helper& helper) {
    auto frame = helper.next();
    EXPECT_TRUE(frame);
    EXPECT_EQ(frame->type, speech::FrameType::hello);
    auto hello = speech::decode_hello(frame->body);
    EXPECT_TRUE(hello);
    return hello.value_or(speech::Hello{});
}

}  // namespace

TEST(SpeechHelper, ListsTheArabicVoiceAndEndsWithItsInput) {
    Helper helper;
    const auto hello = hello_of(helper);
    EXPECT_EQ(hello.sample_rate, 22050u);
    ASSERT_FALSE(hello.voices.empty());
    for (const auto& voice : hello.voices) EXPECT_EQ(voice.language.substr(0, 2), "ar") << voice.identifier;
    helper.close_input();
    EXPECT_FALSE(helper.next());
    const int status = helper.exit_status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Positions are the page's UTF-16 units: the emoji before the last word
// takes two of them; audio and marks add up to what the end frame says.
TEST(SpeechHelper, ReadsATextWithItsWordPositionsInUtf16Units) {
    Helper helper;
    hello_of(helper);
    const std::string text = "قالَ المعلّمُ: 😀 أحسنت.";
    const std::u16string page = u"قالَ المعلّمُ: 😀 أحسنت.";
    speech::SpeakRequest speak;
    speak.id = 5;
    speak.text = text;
    helper.send(speech::encode_speak(speak));
    const Reading reading = read_text(helper, 5);
    ASSERT_TRUE(reading.end);
    EXPECT_EQ(reading.end->status, speech::EndStatus::done);
    EXPECT_EQ(reading.end->samples, reading.samples);
    EXPECT_GT(reading.samples, 22050u / 2);

    std::vector<std::u16string> words;
    std::uint32_t last_sample = 0;
    for (const auto& mark : reading.marks) {
        EXPECT_GE(mark.sample, last_sample);
        EXPECT_LE(mark.sample, reading.samples);
        last_sample = mark.sample;
        if (mark.kind == speech::MarkKind::word) words.push_back(page.substr(mark.start, mark.length));
    }
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ(words.front(), u"قالَ");
    EXPECT_EQ(words[1], u"المعلّمُ");
    EXPECT_EQ(words.back(), u"أحسنت");
}

TEST(SpeechHelper, TheNextFrameInterruptsAText) {
    Helper helper;
    hello_of(helper);
    std::string long_text;
    for (int i = 0; i < 200; ++i) long_text += "الاستماع الجيد فن يتعلمه كل من يتدرب عليه. ";
    speech::SpeakRequest first;
    first.id = 1;
    first.text = long_text;
    speech::SpeakRequest second;
    second.id = 2;
    second.text = "نعم.";
    helper.send(speech::encode_speak(first));
    helper.send(speech::encode_cancel());
    helper.send(speech::encode_speak(second));

    const Reading interrupted = read_text(helper, 1);
    ASSERT_TRUE(interrupted.end);
    EXPECT_EQ(interrupted.end->status, speech::EndStatus::canceled);
    // Far less than the whole text (about ten minutes of speech).
    EXPECT_LT(interrupted.samples, 22050u * 60);
    const Reading next = read_text(helper, 2);
    ASSERT_TRUE(next.end);
    EXPECT_EQ(next.end->status, speech::EndStatus::done);
    EXPECT_GT(next.samples, 0u);
}

// A voice name that is not one of the helper's own never reaches the engine:
// neither a relative path to a real voice file elsewhere on the disk (one that
// reads at half speed with long gaps between words), nor a variant name longer
// than the engine's buffers. The text is read as with the default voice (the
// engine's length varies by a few samples from one reading to the next), and
// the helper lives on.
TEST(SpeechHelper, AVoiceOutsideItsListReadsWithTheDefaultVoice) {
    char folder[] = "/tmp/lumid-voice-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string voice_file = std::string(folder) + "/outsider";
    std::ofstream(voice_file) << "name outsider\nlanguage ar\nspeed 50\nwordgap 20\n";
    std::string climb;
    for (int i = 0; i < 24; ++i) climb += "../";
    const std::vector<std::string> names = {climb + voice_file.substr(1), "../../../../../any/file",
                                            "+" + std::string(58, 'a'), "ar+" + std::string(58, 'b')};

    Helper helper;
    hello_of(helper);
    speech::SpeakRequest speak;
    speak.id = 1;
    speak.text = "نعم، أحسنت.";
    helper.send(speech::encode_speak(speak));
    const Reading usual = read_text(helper, 1);
    ASSERT_TRUE(usual.end);
    ASSERT_EQ(usual.end->status, speech::EndStatus::done);
    ASSERT_GT(usual.samples, 0u);

    std::uint32_t id = 1;
    for (const auto& name : names) {
        speak.id = ++id;
        speak.voice = name;
        helper.send(speech::encode_speak(speak));
        const Reading reading = read_text(helper, id);
        ASSERT_TRUE(reading.end) << name << ": the helper ended";
        EXPECT_EQ(reading.end->status, speech::EndStatus::done) << name;
        EXPECT_NEAR(static_cast<double>(reading.samples), static_cast<double>(usual.samples), static_cast<double>(usual.samples) * 0.01)
            << name << ": not the default voice";
    }
    helper.close_input();
    EXPECT_FALSE(helper.next());
    const int status = helper.exit_status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::filesystem::remove_all(folder);
}
