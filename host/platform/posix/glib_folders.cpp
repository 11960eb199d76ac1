// The per-user folders and the address opener on Linux desktops, through
// GLib/GIO: the XDG data and downloads folders, and the desktop's default
// handler for addresses.
#include <gio/gio.h>

#include "platform/platform.h"
#include "platform/posix/toolkit_environment.h"

namespace lumid::platform {
namespace {

shell::FolderResult folder_or_unknown(const char* folder, const char* below = nullptr) {
    if (folder == nullptr || *folder == '\0') return {std::nullopt, std::string(kUnknownPath)};
    fs::path path(folder);
    if (below != nullptr) path /= below;
    return {std::move(path), {}};
}

}  // namespace

// The user's data folder (XDG_DATA_HOME, usually ~/.local/share) joined with
// the application identifier.
shell::FolderResult SystemPaths::app_data_dir() const {
    return folder_or_unknown(g_get_user_data_dir(), std::string(kAppIdentifier).c_str());
}

// The user's XDG downloads folder, else ~/Downloads.
shell::FolderResult SystemPaths::download_dir() const {
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads != nullptr && *downloads != '\0') return folder_or_unknown(downloads);
    return folder_or_unknown(g_get_home_dir(), "Downloads");
}

// Launches the default handler for the address's scheme; does not wait for
// it. The address is passed as one argument, never through a shell; the
// handler starts without the toolkit settings this program gave itself.
std::optional<std::string> SystemUrlOpener::open(const std::string& url) const {
    GAppLaunchContext* context = g_app_launch_context_new();
    keep_toolkit_variables_from(context);
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
    g_object_unref(context);
    if (launched) return std::nullopt;
    std::string description = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return description;
}

}  // namespace lumid::platform
