#include "state_store.h"

#include <filesystem>
#include <span>
#include <string>
#include <variant>

#include "json_text.h"
#include "messages.h"
#include "platform/platform.h"
#include "text/utf8.h"

namespace lumid::commands {
namespace {

namespace fs = std::filesystem;
using shell::CommandReply;

CommandReply fail(std::string_view prefix, const std::string& detail) {
    return CommandReply::failure(std::string(prefix) + detail);
}

// The state file's path, creating the data folder if needed; or the failure.
std::variant<fs::path, CommandReply> resolve_state_file(shell::AppHandle& app) {
    const shell::FolderResult folder = app.paths().app_data_dir();
    if (!folder.path) return fail(text::kDataFolderUnknown, folder.error);
    if (const int err = platform::create_folders(*folder.path)) {
        return fail(text::kDataFolderCreate, platform::error_text(err));
    }
    return *folder.path / platform::path_from_utf8(kStateFileName);
}

// Unique per process and save, so that two saves (also from two running copies)
// never write into the same temporary file.
fs::path temp_file_for(const fs::path& state_file) {
    std::string name(kTempFilePrefix);
    name += std::to_string(platform::process_id());
    name += '-';
    name += std::to_string(platform::nanoseconds_since_epoch());
    return state_file.parent_path() / platform::path_from_utf8(name);
}

// Writes, flushes and renames; 0 or the error of the step that failed. A
// temporary file left by a failure stays where it is. The temporary file is
// created new (never through a link planted at its predictable name).
int replace_with_text(const fs::path& target, const fs::path& temp, std::string_view text) {
    platform::File file;
    if (const int err = platform::create_new(temp, file)) return err;
    if (const int err = platform::write_all(file, std::as_bytes(std::span(text.data(), text.size())))) return err;
    if (const int err = platform::flush(file)) return err;
    if (const int err = file.close()) return err;
    // The folder is not flushed after the rename: the new file's bytes are
    // already on the device, so a power cut can at worst bring back the
    // previous whole state, never a broken one; flushing the folder as well
    // would add almost half again to every save.
    return platform::replace_file(temp, target);
}

}  // namespace

CommandReply load_state(shell::AppHandle& app) {
    auto resolved = resolve_state_file(app);
    if (auto* failure = std::get_if<CommandReply>(&resolved)) return std::move(*failure);
    const fs::path& path = std::get<fs::path>(resolved);

    if (const auto size = platform::regular_file_size(path); size && *size > kMaxStateBytes) {
        return CommandReply::success(nullptr);
    }
    platform::File file;
    if (const int err = platform::open_regular_for_reading(path, file)) {
        if (platform::is_not_found(err)) return CommandReply::success(nullptr);
        return fail(text::kStateRead, platform::error_text(err));
    }
    std::string content;
    if (const int err = platform::read_up_to(file, kMaxStateBytes, content)) {
        return fail(text::kStateRead, platform::error_text(err));
    }
    // Also covers a file that grew after its size was checked.
    if (content.size() > kMaxStateBytes) return CommandReply::success(nullptr);
    if (!lumid::text::is_valid_utf8(content)) return fail(text::kStateRead, std::string(text::kNotUtf8));
    if (!is_json_text(content)) return CommandReply::success(nullptr);
    return CommandReply::success(std::move(content));
}

CommandReply save_state(std::string_view state, shell::AppHandle& app) {
    if (state.size() > kMaxStateBytes) return CommandReply::failure(std::string(text::kStateTooLarge));
    if (!is_json_text(state)) return CommandReply::failure(std::string(text::kStateNotJson));

    auto resolved = resolve_state_file(app);
    if (auto* failure = std::get_if<CommandReply>(&resolved)) return std::move(*failure);
    const fs::path& path = std::get<fs::path>(resolved);

    if (const int err = replace_with_text(path, temp_file_for(path), state)) {
        return fail(text::kStateSave, platform::error_text(err));
    }
    return CommandReply::success(nullptr);
}

}  // namespace lumid::commands
