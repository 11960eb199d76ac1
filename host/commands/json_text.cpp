#include "json_text.h"

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace lumid::commands {
namespace {

// Accepts every event and keeps no values: only the syntax and the nesting
// depth matter. Returning false stops the parse at once.
class DepthLimitedCheck {
public:
    using json = nlohmann::json;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool key(std::string&) { return true; }
    bool start_object(std::size_t) { return enter(); }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) { return enter(); }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    bool enter() { return ++depth_ <= kMaxJsonDepth; }
    bool leave() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

bool is_json_text(std::string_view text) {
    // The JSON reader would skip a leading byte-order mark and stop at a NUL
    // byte as if the text ended there; JSON allows neither.
    if (text.starts_with(kByteOrderMark)) return false;
    if (text.find('\0') != std::string_view::npos) return false;
    DepthLimitedCheck check;
    try {
        return nlohmann::json::sax_parse(text, &check, nlohmann::json::input_format_t::json,
                                         /*strict=*/true, /*ignore_comments=*/false);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace lumid::commands
