#include "state_store.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

#include "file_io.h"
#include "json_text.h"
#include "messages.h"
#include "os_error.h"
#include "utf8.h"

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
    if (const int err = create_folders(*folder.path)) {
        return fail(text::kDataFolderCreate, os_error_text(err));
    }
    return *folder.path / kStateFileName;
}

// Wall-clock nanoseconds since 1970, or 0 for a clock set before it.
std::uint64_t nanoseconds_since_epoch() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// Unique per process and save, so that two saves (also from two running copies)
// never write into the same temporary file.
fs::path temp_file_for(const fs::path& state_file) {
    std::string name(kTempFilePrefix);
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(nanoseconds_since_epoch());
    return state_file.parent_path() / name;
}

// Writes, flushes and renames; 0 or the errno of the step that failed. A
// temporary file left by a failure stays where it is.
int replace_file(const fs::path& target, const fs::path& temp, std::string_view text) {
    int err = 0;
    UniqueFd fd = open_file(temp, O_WRONLY | O_CREAT | O_TRUNC, err);
    if (!fd.valid()) return err;
    if ((err = write_all(fd.get(), std::as_bytes(std::span(text.data(), text.size()))))) return err;
    if (::fsync(fd.get()) != 0) return errno;
    if ((err = fd.close())) return err;
    // The folder is not flushed after the rename: the new file's bytes are
    // already on the device, so a power cut can at worst bring back the
    // previous whole state, never a broken one; flushing the folder as well
    // would add almost half again to every save.
    if (::rename(temp.c_str(), target.c_str()) != 0) return errno;
    return 0;
}

}  // namespace

CommandReply load_state(shell::AppHandle& app) {
    auto resolved = resolve_state_file(app);
    if (auto* failure = std::get_if<CommandReply>(&resolved)) return std::move(*failure);
    const fs::path& file = std::get<fs::path>(resolved);

    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kMaxStateBytes) {
        return CommandReply::success(nullptr);
    }
    int err = 0;
    UniqueFd fd = open_file(file, O_RDONLY, err);
    if (!fd.valid()) {
        if (err == ENOENT) return CommandReply::success(nullptr);
        return fail(text::kStateRead, os_error_text(err));
    }
    std::string content;
    if ((err = read_up_to(fd.get(), kMaxStateBytes, content))) {
        return fail(text::kStateRead, os_error_text(err));
    }
    // Also covers a file that grew after its size was checked, or one whose
    // size the system does not report (a device), without reading it all.
    if (content.size() > kMaxStateBytes) return CommandReply::success(nullptr);
    if (!is_valid_utf8(content)) return fail(text::kStateRead, std::string(text::kNotUtf8));
    if (!is_json_text(content)) return CommandReply::success(nullptr);
    return CommandReply::success(std::move(content));
}

CommandReply save_state(std::string_view state, shell::AppHandle& app) {
    if (state.size() > kMaxStateBytes) return CommandReply::failure(std::string(text::kStateTooLarge));
    if (!is_json_text(state)) return CommandReply::failure(std::string(text::kStateNotJson));

    auto resolved = resolve_state_file(app);
    if (auto* failure = std::get_if<CommandReply>(&resolved)) return std::move(*failure);
    const fs::path& file = std::get<fs::path>(resolved);

    if (const int err = replace_file(file, temp_file_for(file), state)) {
        return fail(text::kStateSave, os_error_text(err));
    }
    return CommandReply::success(nullptr);
}

}  // namespace lumid::commands
