// The per-user folders through the shell's known folders, and the default
// handler for addresses through ShellExecuteExW.
#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace lumid::platform {
namespace {

shell::FolderResult known_folder(REFKNOWNFOLDERID id, std::string_view below = {}) {
    PWSTR folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
    shell::FolderResult answer{std::nullopt, std::string(kUnknownPath)};
    if (SUCCEEDED(result) && folder != nullptr && *folder != L'\0') {
        fs::path path(folder);
        if (!below.empty()) path /= path_from_utf8(below);
        answer = {std::move(path), {}};
    }
    ::CoTaskMemFree(folder);
    return answer;
}

}  // namespace

// The roaming application-data folder joined with the application identifier.
shell::FolderResult SystemPaths::app_data_dir() const { return known_folder(FOLDERID_RoamingAppData, kAppIdentifier); }

shell::FolderResult SystemPaths::download_dir() const { return known_folder(FOLDERID_Downloads); }

// The shell's "open" action, shown normally; the browser is not waited for.
std::optional<std::string> SystemUrlOpener::open(const std::string& url) const {
    const std::wstring address = utf8_to_wide(url);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOW;
    if (::ShellExecuteExW(&info)) return std::nullopt;
    return error_text(static_cast<int>(::GetLastError()));
}

}  // namespace lumid::platform
