// The rules an exported file's name must pass before anything touches the disk.
// Pure functions: no file system access, so they can be tested and fuzzed alone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumid::commands {

inline constexpr std::size_t kMaxExportNameChars = 100;

// The outcome of checking a requested name: either the name to save under
// (trimmed of white space) or the Arabic refusal text.
struct ExportNameCheck {
    std::string name;
    std::string_view refusal;

    bool accepted() const { return refusal.empty(); }
};

// Trims `requested` and runs the name rules in order: empty, too long, path,
// disallowed characters, last character, file type (an image or JSON),
// reserved device name.
// The first rule that fails decides the refusal.
ExportNameCheck check_export_name(std::string_view requested);

// True when `candidate`, with "." parts dropped and ".." parts removing the
// part before them, begins part by part with `folder` normalised the same way.
bool lexically_contains(const std::filesystem::path& folder,
                        const std::filesystem::path& candidate);

}  // namespace lumid::commands
