/*
 * Gives command tests a private file tree and a direct way to run commands against it. A FakeApp
 * points its data and downloads paths into its own temporary folder, and its calls go through the
 * real dispatcher. The helpers throw when set-up or reading fails, whereas the clean-up ignores
 * errors.
 */
#include "command_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

#include "commands/dispatcher.h"

namespace lumid::test {

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string and holds
    // the folder's real name only after the call.
    std::string pattern = (fs::temp_directory_path() / "lumid-unit-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors are collected here because an exception leaving a destructor would end the test
    // program.
    std::error_code ec;
    // Give back any permissions a test took away, so everything can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so without the second check a link to a folder would have
        // its target's permissions changed, outside this tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            // Done before the iterator advances, since advancing is what opens this folder.
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::optional<std::string> RecordingOpener::open(const std::string& url) const {
    if (failure) return failure;
    opened.push_back(url);
    return std::nullopt;
}

FakeApp::FakeApp() {
    paths_.data = {root / "data" / "com.lumid.skills", {}};
    paths_.downloads = {root / "Downloads", {}};
}

shell::CommandReply FakeApp::call(std::string_view name, const nlohmann::json& args) {
    auto reply = commands::dispatch(name, args, *this);
    // An empty reply means no command has this name; throwing stops the test before the empty
    // optional is dereferenced.
    if (!reply) throw std::logic_error("command not handled: " + std::string(name));
    return std::move(*reply);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> list_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so sorting is what lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

bool ignores_permissions() { return ::geteuid() == 0; }

}  // namespace lumid::test
