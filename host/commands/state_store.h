// The learner's state document, kept as one file in the application's data
// folder and replaced whole through a temporary file and a rename.
#pragma once

#include <cstddef>
#include <string_view>

#include "shell/app_handle.h"
#include "shell/command.h"

namespace lumid::commands {

inline constexpr std::size_t kMaxStateBytes = 1'048'576;
inline constexpr std::string_view kStateFileName = "lumid-state.json";
inline constexpr std::string_view kTempFilePrefix = "lumid-state.tmp-";

// Answers the saved text, or null when there is none that is usable.
shell::CommandReply load_state(shell::AppHandle& app);

// Checks size and JSON syntax and replaces the state file with `state`; a
// refused text changes nothing in the data folder.
shell::CommandReply save_state(std::string_view state, shell::AppHandle& app);

}  // namespace lumid::commands
