// What a command may ask of the running application: the per-user folders and
// the desktop's default handler for addresses. Backends implement these; the
// commands never see GTK, WebKit or any other platform API.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lumid::shell {

// A known folder, or the shell's short description of why it cannot be found.
struct FolderResult {
    std::optional<std::filesystem::path> path;
    std::string error;
};

class PathService {
public:
    virtual ~PathService() = default;
    // The application's own data folder: the user's data location joined with
    // the application identifier. Not created here.
    virtual FolderResult app_data_dir() const = 0;
    // The user's downloads folder. Not created here.
    virtual FolderResult download_dir() const = 0;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Hands the address to the desktop's default handler without waiting for it.
    // Returns nullopt on success, else the opener's description of the failure.
    virtual std::optional<std::string> open(const std::string& url) const = 0;
};

class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual const PathService& paths() const = 0;
    virtual const UrlOpener& opener() const = 0;
};

}  // namespace lumid::shell
