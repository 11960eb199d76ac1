/*
 * Decides whether a requested export name may be used, and whether one path lies under another, by
 * looking at text alone. The name is decoded to code points, trimmed, encoded again and passed
 * through a chain of rules in which the first failure picks the refusal. The containment test is
 * separate: it splits both paths into normalised parts and compares them from the front.
 */
#include "export_name.h"

#include <algorithm>
#include <array>
#include <vector>

#include "messages.h"
#include "text/names.h"
#include "text/utf8.h"

namespace lumid::commands {
namespace {

// Every character with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Tab, line feed and U+0085 are white space as well, so check_export_name trims them at the ends
// and refuses them only inside a name.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_disallowed_char(char32_t c) {
    constexpr std::u32string_view kDisallowed = U"<>\"/\\|?*";
    return is_control(c) || kDisallowed.find(c) != std::u32string_view::npos;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Catches a leading separator, any colon, and "." or ".." as a whole part. A plain "a/b.png"
// passes here and is refused later for its disallowed character, so the two rules must stay
// together.
bool has_path_part(std::string_view name) {
    if (!name.empty() && is_separator(name.front())) return true;
    if (name.find(':') != std::string_view::npos) return true;
    std::size_t start = 0;
    // With `<=`, the empty part after a trailing separator is still visited, and start = end + 1
    // then ends the loop. In "a/../b.png" the parts are "a" (0 to 1) and ".." (2 to 4), which
    // returns true.
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        const std::string_view part = name.substr(start, end - start);
        if (part == "." || part == "..") return true;
        start = end + 1;
    }
    return false;
}

// ASCII case mapping is exact here: no other character lower-cases to the
// letters of the allowed endings or upper-cases to those of the device names.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Images (the certificate) and JSON (a backup of the learner's progress).
bool has_allowed_type(std::string_view name) {
    const std::string lower = ascii_lower(name);
    const std::string_view view = lower;
    return view.ends_with(".png") || view.ends_with(".jpg") || view.ends_with(".jpeg") ||
           view.ends_with(".json");
}

bool is_reserved_device_name(std::string_view name) {
    static constexpr std::array<std::string_view, 22> kReserved = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    std::string_view stem = lumid::text::split_name(name).stem;
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
    // Trailing spaces and dots are gone by now, so a stem of "nul ." is compared as "NUL".
    const std::string upper = ascii_upper(stem);
    return std::find(kReserved.begin(), kReserved.end(), upper) != kReserved.end();
}

// The text must not be empty, because accepted() takes an empty refusal for success. Only a view
// is kept, so the text must outlive the result.
ExportNameCheck refuse(std::string_view text) { return {{}, text}; }

}  // namespace

ExportNameCheck check_export_name(std::string_view requested) {
    const auto chars = lumid::text::decode_utf8(requested);
    // Text from the bridge is always UTF-8; anything else cannot be a file name.
    if (!chars) return refuse(text::kNameChars);

    std::size_t begin = 0;
    std::size_t end = chars->size();
    while (begin < end && is_white_space((*chars)[begin])) ++begin;
    while (end > begin && is_white_space((*chars)[end - 1])) --end;
    const std::u32string_view trimmed = std::u32string_view(*chars).substr(begin, end - begin);
    std::string name;
    for (char32_t c : trimmed) lumid::text::append_utf8(name, c);

    if (trimmed.empty()) return refuse(text::kNameEmpty);
    // Counts code points, not bytes: 100 Arabic letters pass although they take 200 bytes in
    // UTF-8.
    if (trimmed.size() > kMaxExportNameChars) return refuse(text::kNameTooLong);
    if (has_path_part(name)) return refuse(text::kNamePath);
    if (std::any_of(trimmed.begin(), trimmed.end(), is_disallowed_char)) {
        return refuse(text::kNameChars);
    }
    // back() needs a non-empty string, which the empty rule above ensures; keep that rule first.
    if (name.back() == ' ' || name.back() == '.') return refuse(text::kNameLastChar);
    if (!has_allowed_type(name)) return refuse(text::kNameType);
    if (is_reserved_device_name(name)) return refuse(text::kNameReserved);
    return {std::move(name), {}};
}

namespace {

// The root stays as a part of its own, so absolute and relative paths never match: "/a/./b/../c"
// becomes "/", "a", "c". A trailing slash yields an empty element, which is dropped.
std::vector<std::string> normalised_parts(const std::filesystem::path& p) {
    std::vector<std::string> parts;
    for (const auto& element : p) {
        const std::string part = element.string();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty() || parts.back() == "..") {
                parts.push_back(part);  // a relative path climbing above its start
            } else if (parts.back() != "/") {
                parts.pop_back();
            }  // ".." at the root stays at the root
            continue;
        }
        parts.push_back(part);
    }
    return parts;
}

}  // namespace

bool lexically_contains(const std::filesystem::path& folder,
                        const std::filesystem::path& candidate) {
    const auto folder_parts = normalised_parts(folder);
    const auto candidate_parts = normalised_parts(candidate);
    // The size test must come first, since this form of std::equal would read past a shorter
    // candidate. Comparing whole parts keeps "/home/dl2/x" out of "/home/dl", which a string
    // prefix test would let in. Equal paths count as contained, and symbolic links are not
    // resolved.
    return candidate_parts.size() >= folder_parts.size() &&
           std::equal(folder_parts.begin(), folder_parts.end(), candidate_parts.begin());
}

}  // namespace lumid::commands
