/*
 * Finds the user's data and download folders through GLib and opens URLs with the desktop's
 * default handler. Failures come back as values: a fixed text for a folder that is not known,
 * GLib's message for a failed launch.
 */
#include "glib_paths.h"

#include <filesystem>

#include <gio/gio.h>

namespace lumid::backend {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppIdentifier = "com.lumid.skills";
// The shell's short description of a known folder that cannot be found.
constexpr const char* kUnknownPath = "unknown path";

// Only the text is checked, not the disk: a path is returned even when no such folder exists.
shell::FolderResult folder_or_unknown(const char* folder, const char* below = nullptr) {
    if (folder == nullptr || *folder == '\0') return {std::nullopt, kUnknownPath};
    fs::path path(folder);
    if (below != nullptr) path /= below;
    return {std::move(path), {}};
}

}  // namespace

shell::FolderResult GlibPathService::app_data_dir() const {
    return folder_or_unknown(g_get_user_data_dir(), kAppIdentifier);
}

shell::FolderResult GlibPathService::download_dir() const {
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads != nullptr && *downloads != '\0') return folder_or_unknown(downloads);
    // Without a configured download folder the home directory is the base: /home/a gives
    // /home/a/Downloads.
    return folder_or_unknown(g_get_home_dir(), "Downloads");
}

std::optional<std::string> GioUrlOpener::open(const std::string& url) const {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
    // Copied into a string first, because g_clear_error frees the message.
    std::string description = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return description;
}

}  // namespace lumid::backend
