// SPDX-License-Identifier: GPL-3.0-or-later
#include "text.h"

#include <algorithm>
#include <cwctype>

#include "text/utf8.h"

namespace lumid::speak {
namespace {

constexpr char32_t kShadda = 0x0651;

// Fathatan to kasra: the vowel marks and the doubled (tanwin) ones.
bool is_vowel_mark(char32_t c) { return c >= 0x064B && c <= 0x0650; }

// Moves each shadda in front of the run of vowel marks just before it.
void shadda_first(std::vector<char32_t>& text) {
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != kShadda) continue;
        std::size_t first = i;
        while (first > 0 && is_vowel_mark(text[first - 1])) --first;
        std::rotate(text.begin() + static_cast<std::ptrdiff_t>(first), text.begin() + static_cast<std::ptrdiff_t>(i),
                    text.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
}

int scale(std::uint32_t thousandths, int normal, int low, int high) {
    const long long value = (static_cast<long long>(thousandths) * normal + 500) / 1000;
    return static_cast<int>(std::clamp<long long>(value, low, high));
}

}  // namespace

PreparedText prepare_text(std::string_view utf8) {
    const std::u32string decoded = lumid::text::decode_utf8_lossy(utf8);
    std::vector<char32_t> points(decoded.begin(), decoded.end());
    std::replace(points.begin(), points.end(), char32_t{0}, char32_t{U' '});
    shadda_first(points);

    PreparedText text;
    text.chars.reserve(points.size() + 1);
    text.utf16_offsets.reserve(points.size() + 1);
    std::uint32_t offset = 0;
    for (char32_t c : points) {
        text.chars.push_back(static_cast<wchar_t>(c));
        text.utf16_offsets.push_back(offset);
        offset += c >= 0x10000 ? 2 : 1;
    }
    text.chars.push_back(L'\0');
    text.utf16_offsets.push_back(offset);
    return text;
}

Utf16Span to_utf16(const PreparedText& text, int engine_position, int engine_length) {
    const auto count = static_cast<long long>(text.utf16_offsets.size() - 1);
    const long long first = std::clamp<long long>(static_cast<long long>(engine_position) - 1, 0, count);
    long long last = std::clamp<long long>(first + std::max(engine_length, 0), first, count);
    // The engine counts the blank after a number read out in words into it.
    while (last > first && std::iswspace(static_cast<wint_t>(text.chars[static_cast<std::size_t>(last - 1)]))) --last;
    const std::uint32_t start = text.utf16_offsets[static_cast<std::size_t>(first)];
    return {start, text.utf16_offsets[static_cast<std::size_t>(last)] - start};
}

EngineParameters engine_parameters(std::uint32_t rate, std::uint32_t pitch, std::uint32_t volume) {
    return {scale(rate, 175, 80, 450), scale(pitch, 50, 0, 100), scale(volume, 100, 0, 100)};
}

}  // namespace lumid::speak
