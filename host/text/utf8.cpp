/*
 * Turns UTF-8 bytes into code points and back, judging what is well-formed in one place.
 * next_code_point does that work: it takes one character at a time and moves the caller's
 * position, and the four public readers are loops around it that differ in what they do with a
 * failure. The strict readers stop at the first one, while the lossy ones put in U+FFFD and go on.
 * No state is kept between calls.
 */
#include "text/utf8.h"

#include <cstdint>

namespace lumid::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point starting at `pos`. On success advances `pos` past it;
// on failure advances past the longest invalid prefix (at least one byte), so
// that lossy conversion replaces each maximal bad subpart once.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    std::uint8_t low = 0x80;   // allowed range of the second byte
    std::uint8_t high = 0xBF;
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms, so
    // they fall through to the last branch as bad leads.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        ++pos;
        return std::nullopt;
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 1; k < length; ++k, ++i) {
        if (i >= s.size()) {
            pos = i;
            return std::nullopt;
        }
        const std::uint8_t b = byte(i);
        // Only the second byte can have a narrowed range; later ones take any continuation byte.
        // ED A0 80, which would be U+D800, thus fails at A0.
        const std::uint8_t lo = (k == 1) ? low : 0x80;
        const std::uint8_t hi = (k == 1) ? high : 0xBF;
        if (b < lo || b > hi) {
            // The offending byte is not consumed, as it may begin a character itself: in E2 82 41
            // `pos` stops at 41, which is then read as "A".
            pos = i;
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

}  // namespace

std::optional<std::u32string> decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto cp = next_code_point(bytes, pos);
        if (!cp) return std::nullopt;
        out.push_back(*cp);
    }
    return out;
}

std::u32string decode_utf8_lossy(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        if (const auto cp = next_code_point(bytes, pos)) {
            out.push_back(*cp);
        } else {
            out.push_back(kReplacement);
            // Going back to the byte after `start` gives one U+FFFD per bad byte: E2 82 41 becomes
            // two of them and "A", where to_valid_utf8 writes just one.
            pos = start + 1;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (!next_code_point(bytes, pos)) return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    // Only a first guess: U+FFFD takes three bytes, so a single bad byte makes the result longer
    // than the input.
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        if (next_code_point(bytes, pos)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            append_utf8(out, kReplacement);
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace lumid::text
