#include "file_export.h"

#include <filesystem>
#include <span>
#include <string>

#include "export_name.h"
#include "json_text.h"
#include "messages.h"
#include "platform/platform.h"
#include "text/names.h"
#include "text/utf8.h"

namespace lumid::commands {
namespace {

namespace fs = std::filesystem;
using shell::CommandReply;

CommandReply fail(std::string_view text) { return CommandReply::failure(std::string(text)); }

CommandReply fail(std::string_view prefix, const std::string& detail) {
    return CommandReply::failure(std::string(prefix) + detail);
}

// Writes all of `data` into the new file at `path`; a file that could not be
// written whole is removed again (it was created by this call, so it is ours).
int write_new_file(const fs::path& path, platform::File& file, const std::vector<std::uint8_t>& data) {
    int err = platform::write_all(file, std::as_bytes(std::span(data)));
    if (const int close_err = file.close(); !err) err = close_err;
    if (err) platform::remove_file(path);
    return err;
}

// Creates the first free candidate and writes `data` into it. The name is
// reserved by creating the file only if absent, so a file that appears between
// the search and the write (another program) is never replaced: that name just
// counts as taken.
CommandReply write_to_free_name(const fs::path& folder, const std::string& name,
                                const std::vector<std::uint8_t>& data) {
    // Candidate 1 is the name itself, then the numbered alternatives.
    for (int n = 1; n <= lumid::text::kLastAlternative; ++n) {
        const fs::path path = folder / platform::path_from_utf8(lumid::text::candidate_name(name, n));
        platform::File file;
        const int err = platform::create_new(path, file);
        if (platform::is_already_exists(err)) continue;
        if (err) return fail(text::kFileSave, platform::error_text(err));
        if (const int write_err = write_new_file(path, file, data)) {
            return fail(text::kFileSave, platform::error_text(write_err));
        }
        return CommandReply::success(platform::path_to_utf8(path));
    }
    return fail(text::kNoFreeName);
}

// A ".json" name (any letter case) is a progress backup: its bytes must be one
// JSON value in UTF-8, so that the page cannot leave any other kind of file
// behind a name that promises JSON.
bool is_json_name(std::string_view name) {
    if (name.size() < 5) return false;
    std::string ending(name.substr(name.size() - 5));
    for (char& c : ending) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return ending == ".json";
}

bool is_json_data(const std::vector<std::uint8_t>& data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    return lumid::text::is_valid_utf8(text) && is_json_text(text);
}

}  // namespace

CommandReply save_file(std::string_view name, const std::vector<std::uint8_t>& data,
                       shell::AppHandle& app) {
    if (data.size() > kMaxExportBytes) return fail(text::kFileTooLarge);
    const ExportNameCheck checked = check_export_name(name);
    if (!checked.accepted()) return fail(checked.refusal);
    if (is_json_name(checked.name) && !is_json_data(data)) return fail(text::kStateNotJson);

    const shell::FolderResult downloads = app.paths().download_dir();
    if (!downloads.path) return fail(text::kDownloadsUnknown, downloads.error);
    if (const int err = platform::create_folders(*downloads.path)) {
        return fail(text::kDownloadsCreate, platform::error_text(err));
    }
    const fs::path folder = platform::canonical_or_same(*downloads.path);
    // The name rules already rule out any escape; this guards the rules.
    if (!lexically_contains(folder, folder / platform::path_from_utf8(checked.name))) {
        return fail(text::kOutsideDownloads);
    }
    return write_to_free_name(folder, checked.name, data);
}

}  // namespace lumid::commands
