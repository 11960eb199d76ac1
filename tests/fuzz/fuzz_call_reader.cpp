// Any text: the bridge's reader of command calls gives the value the general
// nlohmann reader gives, number types included, and refuses what it refuses;
// the only other refusal is nesting beyond the reader's depth limit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "same_json.h"
#include "shell/call_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = lumid::shell::read_call(text);
    const auto reference = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    bool agree;
    if (reference.is_discarded()) {
        agree = read.is_discarded();
    } else if (read.is_discarded()) {
        agree = lumid::test::json_depth(reference) > lumid::shell::kMaxCallDepth;
    } else {
        agree = lumid::test::same_json(read, reference);
    }
    if (!agree) {
        std::fprintf(stderr, "call reader says %s, nlohmann says %s for: %.200s\n", read.dump().c_str(),
                     reference.dump().c_str(), std::string(text).c_str());
    }
    FUZZ_CHECK(agree, "the call reader differs from nlohmann's reader");
    return 0;
}
