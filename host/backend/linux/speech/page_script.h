// The script that gives the page the standard speech synthesis interface
// (speechSynthesis, SpeechSynthesisUtterance, SpeechSynthesisVoice and their
// events) on top of the host's speech service, with the voices already in it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "speech/protocol.h"

namespace lumid::backend::speech {

// Name of the script message channel between that script and the host.
inline constexpr std::string_view kSpeechChannel = "lumidSpeech";

std::string page_script(const std::vector<speak::Voice>& voices);

}  // namespace lumid::backend::speech
