#include "state_store.h"

#include <filesystem>
#include <optional>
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

std::span<const std::byte> bytes_of(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Writes, flushes and renames; 0 or the error of the step that failed. A
// temporary file left by a failure stays where it is. The temporary file is
// created new (never through a link planted at its predictable name).
int replace_with_text(const fs::path& target, const fs::path& temp, std::string_view text) {
    platform::File file;
    if (const int err = platform::create_new(temp, file)) return err;
    if (const int err = platform::write_all(file, bytes_of(text))) return err;
    if (const int err = platform::flush(file)) return err;
    if (const int err = file.close()) return err;
    // The folder is not flushed after the rename: the new file's bytes are
    // already on the device, so a power cut can at worst bring back the
    // previous whole state, never a broken one; flushing the folder as well
    // would add almost half again to every save.
    return platform::replace_file(temp, target);
}

// Names a flushed unnamed file and renames it over `target`, as above; falls
// back to writing `text` again through a new temporary file where the system
// cannot name it.
int replace_with_unnamed(const fs::path& target, const fs::path& temp, platform::File& file, std::string_view text) {
    if (platform::name_file(file, temp) != 0) return replace_with_text(target, temp, text);
    if (const int err = file.close()) return err;
    return platform::replace_file(temp, target);
}

// The save of a text that is not yet known to be JSON, where the data folder
// exists and the system has unnamed files: the text goes to the device first
// and is checked while the device writes it, which takes the check off the
// save's time. Only a text that passed gets a name, so a refused one changes
// nothing in the folder, as if it had been checked first; and each failure is
// reported as the check-first order would report it. Nothing when this way is
// not open; the caller then checks first.
std::optional<CommandReply> save_while_checking(std::string_view state, shell::AppHandle& app) {
    const shell::FolderResult folder = app.paths().app_data_dir();
    if (!folder.path) return std::nullopt;
    platform::File file;
    if (platform::create_unnamed(*folder.path, file) != 0) return std::nullopt;

    int err = platform::write_all(file, bytes_of(state));
    if (err == 0) platform::start_flush(file);
    if (!is_json_text(state)) return CommandReply::failure(std::string(text::kStateNotJson));
    if (err == 0) err = platform::flush(file);
    if (err == 0) {
        const fs::path path = *folder.path / platform::path_from_utf8(kStateFileName);
        err = replace_with_unnamed(path, temp_file_for(path), file, state);
    }
    if (err != 0) return fail(text::kStateSave, platform::error_text(err));
    return CommandReply::success(nullptr);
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
    if (auto reply = save_while_checking(state, app)) return std::move(*reply);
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
