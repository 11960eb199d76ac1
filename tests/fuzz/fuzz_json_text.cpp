// Any text: the state store's JSON acceptance agrees with an independent
// reader of the grammar, at the same nesting limit. Hostile nesting, broken
// UTF-8 and odd numbers must neither crash it nor slip through.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/json_text.h"
#include "fuzz_check.h"
#include "reference_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool accepted = lumid::commands::is_json_text(text);
    const bool reference = lumid::fuzz::reference_is_json(text, lumid::commands::kMaxJsonDepth);
    if (accepted != reference) {
        std::fprintf(stderr, "state store says %d, reference reader says %d for: %.200s\n", accepted, reference,
                     std::string(text).c_str());
    }
    FUZZ_CHECK(accepted == reference, "JSON acceptance differs from the grammar");
    return 0;
}
