// Test build only (lumid-e2e): the end-to-end tests choose the helper program
// and the audio output, since the test machine has no sound card. The shipped
// program reads no environment variables of its own.
#pragma once

#include <cstdlib>

#include "backend/linux/speech/service.h"

namespace lumid::backend::speech {

// LUMID_E2E_SPEECH_HELPER: the helper program to start instead of lumid-speak.
// LUMID_E2E_AUDIO_SINK: a GStreamer description of the audio output, e.g.
// "filesink location=/tmp/speech.raw sync=true".
inline void apply_test_settings(ServiceOptions& options) {
    if (const char* helper = std::getenv("LUMID_E2E_SPEECH_HELPER")) options.helper = helper;
    if (const char* sink = std::getenv("LUMID_E2E_AUDIO_SINK")) options.sink = sink;
}

}  // namespace lumid::backend::speech
