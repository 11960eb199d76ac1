// Equality of JSON values down to what == does not see: the type of each
// number (signed, unsigned, double) and the sign of a zero double. Shared by
// the call reader's unit tests and its fuzz target.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace lumid::test {

inline bool same_json(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case nlohmann::json::value_t::number_float:
            return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::object: {
            if (a.size() != b.size()) return false;
            for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
                if (a.is_object() && i.key() != j.key()) return false;
                if (!same_json(*i, *j)) return false;
            }
            return true;
        }
        default:
            return a == b;
    }
}

// How deep arrays and objects nest in `value` (0 for a scalar).
inline std::size_t json_depth(const nlohmann::json& value) {
    std::size_t deepest = 0;
    if (value.is_structured()) {
        for (const auto& element : value) deepest = std::max(deepest, json_depth(element));
        return deepest + 1;
    }
    return 0;
}

}  // namespace lumid::test
