// SPDX-License-Identifier: GPL-3.0-or-later
#include "text.h"

#include <algorithm>
#include <cwctype>

namespace lumid::speak {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kShadda = 0x0651;

// Fathatan to kasra: the vowel marks and the doubled (tanwin) ones.
bool is_vowel_mark(char32_t c) { return c >= 0x064B && c <= 0x0650; }

std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t value = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, value = lead & 0x1Fu, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, value = lead & 0x0Fu, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, value = lead & 0x07u, minimum = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        bool ok = i + extra < text.size();
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) ok = false;
            value = (value << 6) | (next & 0x3Fu);
        }
        if (!ok || value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        out.push_back(value);
        i += extra + 1;
    }
    return out;
}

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
    std::vector<char32_t> points = decode_utf8(utf8);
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
