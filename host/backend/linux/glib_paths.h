// The shell's path service and address opener on Linux, through GLib/GIO:
// the XDG data and downloads folders, and the desktop's default handler for
// addresses.
#pragma once

#include <optional>
#include <string>

#include "shell/app_handle.h"

namespace lumid::backend {

class GlibPathService final : public shell::PathService {
public:
    // The user's data folder (XDG_DATA_HOME, usually ~/.local/share) joined
    // with the application identifier.
    shell::FolderResult app_data_dir() const override;
    // The user's XDG downloads folder, else ~/Downloads.
    shell::FolderResult download_dir() const override;
};

class GioUrlOpener final : public shell::UrlOpener {
public:
    // Launches the default handler for the address's scheme; does not wait
    // for it. The address is passed as one argument, never through a shell.
    std::optional<std::string> open(const std::string& url) const override;
};

}  // namespace lumid::backend
