// The JSON check at a chosen width of its vector code, so that tests run every
// width this machine has, not only the one is_json_text picks. Not for the
// program's own use.
#pragma once

#include <string_view>

namespace lumid::commands::json_text_internal {

enum class BlockWidth {
    none,  // byte by byte
    sse2,  // 16 bytes
    avx2,  // 32 bytes
};

// Whether this build and processor can check at `width`.
bool can_check_at(BlockWidth width);

// is_json_text at `width`, which can_check_at must allow.
bool is_json_text_at(std::string_view text, BlockWidth width);

}  // namespace lumid::commands::json_text_internal
