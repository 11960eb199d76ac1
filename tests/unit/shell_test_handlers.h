// Shared by the bridge tests: an application handle without any platform, and
// a command handler whose answers the tests know.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"
#include "shell/command.h"

namespace lumid::test {

class NoPlatform final : public shell::AppHandle, shell::PathService, shell::UrlOpener {
public:
    const PathService& paths() const override { return *this; }
    const UrlOpener& opener() const override { return *this; }
    shell::FolderResult app_data_dir() const override { return {std::nullopt, "unknown path"}; }
    shell::FolderResult download_dir() const override { return {std::nullopt, "unknown path"}; }
    std::optional<std::string> open(const std::string&) const override { return "no opener"; }
};

// Answers "echo" with its arguments, "fail" with a failure text, "throw" by throwing.
inline std::optional<shell::CommandReply> test_handler(std::string_view name, const nlohmann::json& args,
                                                       shell::AppHandle&) {
    if (name == "echo") return shell::CommandReply::success(args);
    if (name == "fail") return shell::CommandReply::failure("اسم الملف فارغ");
    if (name == "throw") throw std::runtime_error("bad things");
    return std::nullopt;
}

}  // namespace lumid::test
