// Files, paths, error texts and the clock on Windows, through Win32 with wide
// (UTF-16) paths. Paths are never handed to the C runtime or to
// std::filesystem operations, which take MinGW paths in the ANSI code page.
#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace lumid::platform {
namespace {

HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

int last_error() { return static_cast<int>(::GetLastError()); }

// 1601-01-01 to 1970-01-01 in 100 ns ticks.
constexpr std::uint64_t kEpochTicks = 116'444'736'000'000'000u;

// The largest piece handed to one ReadFile/WriteFile (their counts are DWORD).
constexpr std::size_t kMaxChunk = 1u << 30;

DWORD attributes_of(const fs::path& path) { return ::GetFileAttributesW(path.c_str()); }

bool is_folder(const fs::path& path) {
    const DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::string error_text(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"Unknown error";
    if (buffer != nullptr) ::LocalFree(buffer);
    // The system's messages end in a line break.
    while (!message.empty() && std::iswspace(message.back())) message.pop_back();
    return wide_to_utf8(message) + " (os error " + std::to_string(code) + ")";
}

bool is_not_found(int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }
bool is_already_exists(int code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

fs::path path_from_utf8(std::string_view utf8) { return fs::path(utf8_to_wide(utf8)); }
std::string path_to_utf8(const fs::path& path) { return wide_to_utf8(path.native()); }

fs::path canonical_or_same(const fs::path& folder) {
    const HANDLE handle = ::CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return folder;
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= final_path.size()) {
        final_path.resize(length);
        length = ::GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    ::CloseHandle(handle);
    if (length == 0 || length >= final_path.size()) return folder;
    final_path.resize(length);
    return fs::path(final_path);
}

int File::close() {
    if (!valid()) return 0;
    return ::CloseHandle(reinterpret_cast<HANDLE>(release())) ? 0 : last_error();
}

int open_regular_for_reading(const fs::path& path, File& out) {
    // Other programs may go on reading, writing and replacing the file.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    File file(reinterpret_cast<std::intptr_t>(handle));
    // Only a file on a disk is read: never a pipe, console or device.
    if (::GetFileType(handle) != FILE_TYPE_DISK) return ERROR_INVALID_PARAMETER;
    out = std::move(file);
    return 0;
}

int create_new(const fs::path& path, File& out) {
    // CREATE_NEW fails on any entry at the path, also a link, so a link
    // planted at a predictable name is never written through.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    out = File(reinterpret_cast<std::intptr_t>(handle));
    return 0;
}

// Windows has no file without a name: every new file is in its folder from
// the start.
int create_unnamed(const fs::path&, File&) { return ERROR_NOT_SUPPORTED; }
int name_file(const File&, const fs::path&) { return ERROR_NOT_SUPPORTED; }

int read_up_to(const File& file, std::size_t limit, std::string& out) {
    out.clear();
    char buffer[64 * 1024];
    while (out.size() <= limit) {
        const std::size_t want = std::min(sizeof buffer, limit + 1 - out.size());
        DWORD got = 0;
        if (!::ReadFile(handle_of(file), buffer, static_cast<DWORD>(want), &got, nullptr)) return last_error();
        if (got == 0) break;
        out.append(buffer, got);
    }
    return 0;
}

int write_all(const File& file, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const std::size_t chunk = std::min(bytes.size(), kMaxChunk);
        DWORD written = 0;
        if (!::WriteFile(handle_of(file), bytes.data(), static_cast<DWORD>(chunk), &written, nullptr)) {
            return last_error();
        }
        if (written == 0) return ERROR_WRITE_FAULT;
        bytes = bytes.subspan(written);
    }
    return 0;
}

// FlushFileBuffers is the only request, and it waits.
void start_flush(const File&) {}

int flush(const File& file) { return ::FlushFileBuffers(handle_of(file)) ? 0 : last_error(); }

std::optional<std::uint64_t> regular_file_size(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int replace_file(const fs::path& source, const fs::path& target) {
    // Windows refuses to replace a read-only file; not every implementation
    // of MoveFileExW does, so the attribute is checked here as well.
    const DWORD attributes = attributes_of(target);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_error();
    }
    return 0;
}

int remove_file(const fs::path& path) { return ::DeleteFileW(path.c_str()) ? 0 : last_error(); }

int create_folders(const fs::path& folder) {
    if (folder.empty()) return ERROR_PATH_NOT_FOUND;
    if (is_folder(folder)) return 0;
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return 0;
    int err = last_error();
    if (err == ERROR_PATH_NOT_FOUND) {
        const fs::path parent = folder.parent_path();
        if (!parent.empty() && parent != folder) {
            if (const int parent_err = create_folders(parent)) return parent_err;
            if (::CreateDirectoryW(folder.c_str(), nullptr)) return 0;
            err = last_error();
        }
    }
    // Another process may have made it in the meantime.
    return is_folder(folder) ? 0 : err;
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

std::uint64_t nanoseconds_since_epoch() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return ticks < kEpochTicks ? 0 : (ticks - kEpochTicks) * 100u;
}

}  // namespace lumid::platform
