#include "file_export.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "export_name.h"
#include "file_io.h"
#include "messages.h"
#include "os_error.h"
#include "utf8.h"

namespace lumid::commands {
namespace {

namespace fs = std::filesystem;
using shell::CommandReply;

CommandReply fail(std::string_view text) { return CommandReply::failure(std::string(text)); }

CommandReply fail(std::string_view prefix, const std::string& detail) {
    return CommandReply::failure(std::string(prefix) + detail);
}

// Links resolved when possible; otherwise the folder as the shell gave it.
fs::path canonical_or_same(const fs::path& folder) {
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    return ec ? folder : canonical;
}

// Creates the first free candidate and writes `data` into it. The name is
// reserved by creating the file only if absent, so a file that appears between
// the search and the write (another program) is never replaced: that name just
// counts as taken.
CommandReply write_to_free_name(const fs::path& folder, const std::string& name,
                                const std::vector<std::uint8_t>& data) {
    // Candidate 1 is the name itself, then the numbered alternatives.
    for (int n = 1; n <= kLastAlternative; ++n) {
        const fs::path path = folder / (n < kFirstAlternative ? name : numbered_name(name, n));
        int err = 0;
        UniqueFd fd = open_file(path, O_WRONLY | O_CREAT | O_EXCL, err);
        if (err == EEXIST) continue;
        if (!fd.valid()) return fail(text::kFileSave, os_error_text(err));
        if ((err = write_all(fd.get(), std::as_bytes(std::span(data)))) || (err = fd.close())) {
            // A partly written file stays; it is never overwritten later either.
            return fail(text::kFileSave, os_error_text(err));
        }
        return CommandReply::success(to_valid_utf8(path.string()));
    }
    return fail(text::kNoFreeName);
}

}  // namespace

CommandReply save_file(std::string_view name, const std::vector<std::uint8_t>& data,
                       shell::AppHandle& app) {
    if (data.size() > kMaxExportBytes) return fail(text::kFileTooLarge);
    const ExportNameCheck checked = check_export_name(name);
    if (!checked.accepted()) return fail(checked.refusal);

    const shell::FolderResult downloads = app.paths().download_dir();
    if (!downloads.path) return fail(text::kDownloadsUnknown, downloads.error);
    if (const int err = create_folders(*downloads.path)) {
        return fail(text::kDownloadsCreate, os_error_text(err));
    }
    const fs::path folder = canonical_or_same(*downloads.path);
    // The name rules already rule out any escape; this guards the rules.
    if (!lexically_contains(folder, folder / checked.name)) return fail(text::kOutsideDownloads);

    return write_to_free_name(folder, checked.name, data);
}

}  // namespace lumid::commands
