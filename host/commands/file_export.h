// Saving an image the page produced (the certificate) into the downloads folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "shell/app_handle.h"
#include "shell/command.h"

namespace lumid::commands {

inline constexpr std::size_t kMaxExportBytes = 10'485'760;

// Checks the name, then writes `data` to a free name in the downloads folder,
// never replacing an existing file. Answers the written file's full path.
shell::CommandReply save_file(std::string_view name, const std::vector<std::uint8_t>& data,
                              shell::AppHandle& app);

}  // namespace lumid::commands
