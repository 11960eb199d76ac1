// Shared fixtures for the command tests: fresh temporary folders and an
// application handle whose folders and browser opener are under test control.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"
#include "shell/command.h"

namespace lumid::test {

namespace fs = std::filesystem;

// A new empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& child) const { return path_ / child; }

private:
    fs::path path_;
};

class FakePaths final : public shell::PathService {
public:
    shell::FolderResult data;
    shell::FolderResult downloads;

    shell::FolderResult app_data_dir() const override { return data; }
    shell::FolderResult download_dir() const override { return downloads; }
};

// Records every address instead of starting a browser.
class RecordingOpener final : public shell::UrlOpener {
public:
    mutable std::vector<std::string> opened;
    std::optional<std::string> failure;  // answered instead of opening

    std::optional<std::string> open(const std::string& url) const override;
};

// Data folder <tmp>/data/com.lumid.skills and downloads folder <tmp>/Downloads,
// neither created yet.
class FakeApp final : public shell::AppHandle {
public:
    FakeApp();

    const shell::PathService& paths() const override { return paths_; }
    const shell::UrlOpener& opener() const override { return opener_; }

    TempDir root;
    FakePaths paths_;
    RecordingOpener opener_;

    fs::path data_dir() const { return *paths_.data.path; }
    fs::path downloads_dir() const { return *paths_.downloads.path; }
    // Runs a command through the dispatcher; the call must be handled.
    shell::CommandReply call(std::string_view name, const nlohmann::json& args = {});
};

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view content);
// Names of the entries directly inside `folder`, sorted.
std::vector<std::string> list_names(const fs::path& folder);

// True when the process can write where permission bits say it may not
// (root); tests that rely on permission bits skip themselves then.
bool ignores_permissions();

}  // namespace lumid::test
