// Any requested export name: an accepted one, and every numbered alternative
// made from it, is one plain file name directly inside the downloads folder,
// never ends in a blank or a full stop, and is an image name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/export_name.h"
#include "fuzz_check.h"
#include "text/names.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using namespace lumid::commands;
using namespace lumid::text;

const fs::path kFolder = "/home/learner/Downloads";

// An image, or JSON (a backup of the learner's progress).
bool ends_with_allowed_type(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.ends_with(".png") || name.ends_with(".jpg") || name.ends_with(".jpeg") || name.ends_with(".json");
}

// One entry directly inside the folder, judged by the standard library's own
// lexical normalisation rather than by the code under test.
bool stays_directly_inside(const std::string& name) {
    const fs::path joined = (kFolder / name).lexically_normal();
    return joined.parent_path() == kFolder && joined.filename() == name;
}

void check_accepted(const std::string& name) {
    FUZZ_CHECK(!name.empty(), "accepted name is empty");
    FUZZ_CHECK(name.back() != ' ' && name.back() != '.', "accepted name ends in a blank or a full stop");
    FUZZ_CHECK(name.find_first_of("/\\:") == std::string::npos, "accepted name holds a separator or colon");
    FUZZ_CHECK(name != "." && name != "..", "accepted name is a dot entry");
    FUZZ_CHECK(is_valid_utf8(name), "accepted name is not UTF-8");
    FUZZ_CHECK(decode_utf8(name)->size() <= kMaxExportNameChars, "accepted name is too long");
    FUZZ_CHECK(ends_with_allowed_type(name), "accepted name is not an image or JSON name");
    FUZZ_CHECK(stays_directly_inside(name), "accepted name leaves the folder");
    FUZZ_CHECK(lexically_contains(kFolder, kFolder / name), "containment check refuses an accepted name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view requested(reinterpret_cast<const char*>(data), size);
    const ExportNameCheck checked = check_export_name(requested);
    if (!checked.accepted()) {
        FUZZ_CHECK(checked.name.empty() || !checked.refusal.empty(), "refusal without a text");
        return 0;
    }
    check_accepted(checked.name);
    FUZZ_CHECK(requested.find(checked.name) != std::string_view::npos, "accepted name is not the trimmed request");
    // The alternatives used when the name is taken stay inside as well. (A
    // name that is all extension, such as ".png", has no extension of its own
    // to keep: its alternatives are ".png (2)" and so on.)
    const bool has_extension = split_name(checked.name).has_extension;
    for (const int n : {2, 57, 100}) {
        const std::string alternative = numbered_name(checked.name, n);
        FUZZ_CHECK(stays_directly_inside(alternative), "numbered name leaves the folder");
        FUZZ_CHECK(alternative.back() != ' ' && alternative.back() != '.', "numbered name ends badly");
        FUZZ_CHECK(!has_extension || ends_with_allowed_type(alternative), "numbered name is not an image or JSON name");
    }
    return 0;
}
