// SPDX-License-Identifier: GPL-3.0-or-later
// lumid-speak: reads text aloud with espeak-ng's Arabic voice for the Lumid
// host. Frames in on standard input, audio and positions out on standard
// output (protocol.h). The only program of Lumid that links espeak-ng.
#include <espeak-ng/speak_lib.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "protocol.h"
#include "text.h"

namespace {

using namespace lumid::speak;

// Audio comes from the engine in pieces of this length.
constexpr int kBufferMs = 100;

FrameReader g_input;

// The text being synthesised; the engine's callback writes its frames.
struct Synthesis {
    std::uint32_t id = 0;
    PreparedText text;
    std::uint32_t samples = 0;
    bool canceled = false;
};
Synthesis* g_current = nullptr;
int g_sample_rate = 0;

// The host has gone when it stops reading: there is nobody left to speak for.
void write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) _exit(0);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Reads more of standard input; false at its end.
bool read_input() {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        g_input.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        return true;
    }
}

// Whatever the host sends next interrupts the text being read.
bool input_waiting() {
    if (g_input.has_pending()) return true;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0;
}

int on_synth(short* wav, int count, espeak_EVENT* events) {
    Synthesis* current = g_current;
    if (!current) return 0;
    if (input_waiting()) {
        current->canceled = true;
        return 1;
    }
    for (espeak_EVENT* event = events; event && event->type != espeakEVENT_LIST_TERMINATED; ++event) {
        if (event->type != espeakEVENT_WORD && event->type != espeakEVENT_SENTENCE) continue;
        const bool word = event->type == espeakEVENT_WORD;
        // After a number read out in words the engine adds a word of no length
        // at an earlier place: it names no word of the text.
        if (word && event->length <= 0) continue;
        const Utf16Span span = to_utf16(current->text, event->text_position, word ? event->length : 0);
        const auto sample = static_cast<std::uint32_t>(static_cast<long long>(event->audio_position) * g_sample_rate / 1000);
        write_all(encode_mark(current->id, word ? MarkKind::word : MarkKind::sentence, sample, span.start, span.length));
    }
    if (wav && count > 0) {
        write_all(encode_audio(current->id, reinterpret_cast<const std::int16_t*>(wav), static_cast<std::size_t>(count)));
        current->samples += static_cast<std::uint32_t>(count);
    }
    return 0;
}

std::vector<Voice> arabic_voices() {
    std::vector<Voice> voices;
    for (const espeak_VOICE** voice = espeak_ListVoices(nullptr); voice && *voice; ++voice) {
        // languages: a priority byte, then the language name, then more pairs.
        const char* language = (*voice)->languages ? (*voice)->languages + 1 : "";
        if (std::strncmp(language, "ar", 2) != 0 || (language[2] != '\0' && language[2] != '-')) continue;
        voices.push_back({(*voice)->identifier ? (*voice)->identifier : "", (*voice)->name ? (*voice)->name : "",
                          language});
    }
    return voices;
}

EndStatus synthesise(const SpeakRequest& request, const std::vector<Voice>& voices, std::string& voice_in_use,
                     std::uint32_t& samples) {
    if (voices.empty()) return EndStatus::failed;
    // Only a voice of our own list reaches the engine: it takes any other name
    // as a path to a voice file, and a long variant name overruns its buffers.
    const bool listed = std::any_of(voices.begin(), voices.end(),
                                    [&](const Voice& voice) { return voice.identifier == request.voice; });
    const std::string& wanted = listed ? request.voice : voices.front().identifier;
    if (wanted != voice_in_use) {
        if (espeak_SetVoiceByName(wanted.c_str()) != EE_OK) return EndStatus::failed;
        voice_in_use = wanted;
    }
    const EngineParameters parameters = engine_parameters(request.rate, request.pitch, request.volume);
    espeak_SetParameter(espeakRATE, parameters.words_per_minute, 0);
    espeak_SetParameter(espeakPITCH, parameters.pitch, 0);
    espeak_SetParameter(espeakVOLUME, parameters.volume, 0);

    Synthesis synthesis{request.id, prepare_text(request.text)};
    g_current = &synthesis;
    const espeak_ERROR result =
        espeak_Synth(synthesis.text.chars.data(), synthesis.text.chars.size() * sizeof(wchar_t), 0, POS_CHARACTER, 0,
                     espeakCHARS_WCHAR, nullptr, nullptr);
    g_current = nullptr;
    samples = synthesis.samples;
    if (synthesis.canceled) return EndStatus::canceled;
    return result == EE_OK ? EndStatus::done : EndStatus::failed;
}

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    // Ends with the host, even when the host is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) return 0;

    g_sample_rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kBufferMs, nullptr, espeakINITIALIZE_DONT_EXIT);
    std::vector<Voice> voices;
    if (g_sample_rate > 0) {
        espeak_SetSynthCallback(on_synth);
        voices = arabic_voices();
    } else {
        g_sample_rate = 0;
    }
    write_all(encode_hello(static_cast<std::uint32_t>(g_sample_rate), voices));

    // Loads the first voice now, while the host is still starting.
    std::string voice_in_use;
    if (!voices.empty() && espeak_SetVoiceByName(voices.front().identifier.c_str()) == EE_OK) {
        voice_in_use = voices.front().identifier;
    }

    while (read_input()) {
        while (auto frame = g_input.next()) {
            if (frame->type == FrameType::cancel) continue;  // nothing is being read now
            const auto request = frame->type == FrameType::speak ? decode_speak(frame->body) : std::nullopt;
            if (!request) {
                std::fputs("lumid-speak: malformed frame from the host\n", stderr);
                return 2;
            }
            std::uint32_t samples = 0;
            const EndStatus status = synthesise(*request, voices, voice_in_use, samples);
            write_all(encode_end(request->id, status, samples));
        }
        if (g_input.failed()) {
            std::fputs("lumid-speak: malformed frame from the host\n", stderr);
            return 2;
        }
    }
    return 0;
}
