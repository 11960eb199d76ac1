#include "json_text.h"
#include "json_text_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The state store checks every text it saves or loads (up to 1 MiB), so this
// check is on the path of each save: one pass, no allocation, no recursion.
// Most of a learner's state is string content, much of it Arabic, which the
// vector code below takes 32 or 16 bytes at a time.

namespace lumid::commands {
namespace {

unsigned byte_at(const char* p) { return static_cast<unsigned char>(*p); }

// Bytes that string content may hold as they are, without a closer look:
// printable ASCII except the quote, which ends the string, and the backslash,
// which starts an escape.
constexpr auto kPlainAscii = [] {
    std::array<bool, 256> plain{};
    for (unsigned b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\';
    return plain;
}();
bool is_plain_ascii(unsigned b) { return kPlainAscii[b]; }

#if defined(__SSE2__)

// String content is checked a block at a time while it is made of plain ASCII
// and two-byte UTF-8 characters (U+0080 to U+07FF, Arabic among them). Such
// content is well-formed exactly when its continuation bytes are the bytes
// right after its two-byte leads. A block is 16 bytes with SSE2 and 32 with
// AVX2; each width sorts its bytes into the masks below with its own
// instructions, and one piece of code reads the masks for both.

// One block's bytes, bit i for byte i.
struct BlockBits {
    std::uint32_t lead;          // two-byte leads, 0xC2..0xDF
    std::uint32_t continuation;  // 0x80..0xBF
    // Backslashes, control bytes, 0xC0, 0xC1 and the leads of longer sequences.
    std::uint32_t other;
    std::uint32_t quote;
};

// The bytes' compares are signed: ASCII is 0..127 and the bytes from 0x80 are
// negative, so one compare with 0xC0 finds the continuation bytes, and one
// with a space finds control bytes and every byte from 0x80.
constexpr unsigned char kFirstNonContinuation = 0xC0;
// Adding 0xBE moves the two-byte leads 0xC2..0xDF to the bottom: -128..-99.
constexpr unsigned char kLeadShift = 0xBE;
constexpr unsigned char kLeadLimit = 0x9E;

__m128i splat(unsigned char b) { return _mm_set1_epi8(static_cast<char>(b)); }
std::uint32_t lane_bits(__m128i mask) { return static_cast<std::uint32_t>(_mm_movemask_epi8(mask)); }

BlockBits sort_bytes(__m128i block) {
    const __m128i continuation = _mm_cmpgt_epi8(splat(kFirstNonContinuation), block);
    const __m128i lead = _mm_cmpgt_epi8(splat(kLeadLimit), _mm_add_epi8(block, splat(kLeadShift)));
    const __m128i odd = _mm_andnot_si128(_mm_or_si128(continuation, lead), _mm_cmpgt_epi8(splat(' '), block));
    return {lane_bits(lead), lane_bits(continuation),
            lane_bits(_mm_or_si128(odd, _mm_cmpeq_epi8(block, splat('\\')))),
            lane_bits(_mm_cmpeq_epi8(block, splat('"')))};
}

// The same with AVX2, compiled for it alone: the program stays baseline
// x86-64 and takes this path only where the processor has it. (One template
// over both widths would need the attribute on its AVX2 instance alone, which
// clang cannot give; what does not depend on the width is shared below.)
[[gnu::target("avx2")]] __m256i splat_wide(unsigned char b) { return _mm256_set1_epi8(static_cast<char>(b)); }
[[gnu::target("avx2")]] std::uint32_t lane_bits(__m256i mask) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask));
}

[[gnu::target("avx2")]] BlockBits sort_bytes(__m256i block) {
    const __m256i continuation = _mm256_cmpgt_epi8(splat_wide(kFirstNonContinuation), block);
    const __m256i lead = _mm256_cmpgt_epi8(splat_wide(kLeadLimit), _mm256_add_epi8(block, splat_wide(kLeadShift)));
    const __m256i odd =
        _mm256_andnot_si256(_mm256_or_si256(continuation, lead), _mm256_cmpgt_epi8(splat_wide(' '), block));
    return {lane_bits(lead), lane_bits(continuation),
            lane_bits(_mm256_or_si256(odd, _mm256_cmpeq_epi8(block, splat_wide('\\')))),
            lane_bits(_mm256_cmpeq_epi8(block, splat_wide('"')))};
}

// Where the string content stops within the block of kWidth bytes at `p`, or
// nullptr when the whole block is plain. `carry` says whether the byte before
// `p` is a lead and is set to whether the block's last byte is one. Carrying
// it over, instead of starting the next block at that lead, keeps each load's
// address independent of the bytes before.
template <unsigned kWidth>
const char* find_block_stop(const char* p, const BlockBits& bytes, std::uint32_t& carry) {
    constexpr auto kAllBytes = static_cast<std::uint32_t>((std::uint64_t{1} << kWidth) - 1);
    const std::uint32_t after_lead = (bytes.lead << 1 | carry) & kAllBytes;  // bit i: byte i - 1 is a lead
    const std::uint32_t stop = bytes.other | (bytes.continuation ^ after_lead);
    if ((stop | bytes.quote) == 0) {
        carry = bytes.lead >> (kWidth - 1);
        return nullptr;
    }
    // Everything up to the first quote is fine: that quote ends the string.
    // (A quote right after a lead counts as misplaced.)
    if ((stop & (bytes.quote ^ (bytes.quote - 1))) == 0) return p + std::countr_zero(bytes.quote);
    // Back to the lead when the stop is where its continuation should be.
    const auto at = static_cast<unsigned>(std::countr_zero(stop));
    return p + at - ((after_lead >> at) & 1u);
}

// Skips plain string content 16 bytes at a time. Returns the closing quote, or
// where the scalar code must take over: a backslash, control byte, longer or
// broken sequence, or fewer than 16 bytes left; always the start of a
// character.
const char* skip_plain_blocks(const char* p, const char* end) {
    std::uint32_t carry = 0;
    for (; end - p >= 16; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (const char* const stop = find_block_stop<16>(p, sort_bytes(block), carry)) return stop;
    }
    return p - carry;
}

// The same 32 bytes at a time; the last 16 to 31 go to the 16-byte loop.
[[gnu::target("avx2")]] const char* skip_plain_blocks_wide(const char* p, const char* end) {
    std::uint32_t carry = 0;
    for (; end - p >= 32; p += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if (const char* const stop = find_block_stop<32>(p, sort_bytes(block), carry)) return stop;
    }
    return skip_plain_blocks(p - carry, end);
}

#endif

// The block loop string content goes through: the widest this processor runs,
// or, for tests, one of a given width.
using BlockSkipper = const char* (*)(const char* p, const char* end);

const char* skip_no_blocks(const char* p, const char*) { return p; }

BlockSkipper block_skipper(json_text_internal::BlockWidth width) {
    switch (width) {
        case json_text_internal::BlockWidth::none: return skip_no_blocks;
#if defined(__SSE2__)
        case json_text_internal::BlockWidth::sse2: return skip_plain_blocks;
        case json_text_internal::BlockWidth::avx2:
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") ? skip_plain_blocks_wide : nullptr;
#else
        case json_text_internal::BlockWidth::sse2:
        case json_text_internal::BlockWidth::avx2: return nullptr;
#endif
    }
    return nullptr;
}

// Asked once: the answer cannot change while the program runs.
BlockSkipper fastest_block_skipper() {
    static const BlockSkipper fastest = [] {
        for (const auto width : {json_text_internal::BlockWidth::avx2, json_text_internal::BlockWidth::sse2}) {
            if (const BlockSkipper skipper = block_skipper(width)) return skipper;
        }
        return block_skipper(json_text_internal::BlockWidth::none);
    }();
    return fastest;
}

// Skips string content that needs no closer look.
const char* skip_plain_content(const char* p, const char* end, BlockSkipper skip_blocks) {
#if defined(__SSE2__)
    // Most strings of a state are short ASCII: keys, names, dates. A byte loop
    // finds their end through predicted branches, sooner than the chain of
    // dependent instructions that gives the vector code's answer. Unrolled,
    // it costs one test a byte; content that goes on past 16 bytes or leaves
    // ASCII goes on to the vector code.
    if (end - p >= 16) {
        std::size_t n = 0;
#pragma GCC unroll 16
        for (; n < 16; ++n) {
            if (!is_plain_ascii(byte_at(p + n))) break;
        }
        p += n;
        if (n < 16 && byte_at(p) < 0x80) return p;
    }
#endif
    p = skip_blocks(p, end);
    while (p != end && is_plain_ascii(byte_at(p))) ++p;
    return p;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The digits of one number, which decide whether it is finite as a double; the
// grammar has been checked already.
struct NumberDigits {
    std::string_view integer;   // the digits before the point
    std::string_view fraction;  // the digits after the point, if any
    std::string_view exponent;  // the digits of the exponent, if any
    bool negative_exponent = false;
};

// The largest double is 1.797...e308. A decimal 0.d1d2d3... * 10^m with d1
// nonzero lies in [10^(m-1), 10^m): below m = 309 it is finite, above it is
// not, and at 309 the digits decide.
constexpr std::int64_t kOverflowMagnitude = 309;
// An exponent is only followed this far: far beyond any text's length, so a
// larger one gives zero or infinity whatever the digits, and the sums below
// cannot overflow.
constexpr std::int64_t kExponentCap = 100'000'000'000'000'000;
// The smallest number that rounds to infinity, halfway between the largest
// double and 2^1024, has 309 significant digits. Cutting a number's digits
// after more than that many keeps it on the same side of that one.
constexpr std::size_t kKeptDigits = 320;

std::int64_t exponent_value(const NumberDigits& n) {
    std::int64_t value = 0;
    for (const char c : n.exponent) value = std::min(value * 10 + (c - '0'), kExponentCap);
    return n.negative_exponent ? -value : value;
}

// Whether 0.<leading><trailing> * 10^309 rounds to a finite double. The digits
// go to strtod without a decimal point, so the locale's radix character
// cannot change the reading, and at most kKeptDigits of them.
bool is_finite_at_overflow_magnitude(std::string_view leading, std::string_view trailing) {
    char text[kKeptDigits + 16];
    std::size_t length = 0;
    for (const std::string_view digits : {leading, trailing}) {
        const std::size_t kept = std::min(digits.size(), kKeptDigits - length);
        digits.copy(text + length, kept);
        length += kept;
    }
    // 0.<digits> * 10^309 is <digits> * 10^(309 - their count).
    const auto exponent = kOverflowMagnitude - static_cast<std::int64_t>(length);
    text[length++] = 'e';
    const auto written = std::to_chars(text + length, text + sizeof text - 1, exponent);
    *written.ptr = '\0';
    return std::isfinite(std::strtod(text, nullptr));
}

bool is_finite_number(const NumberDigits& n) {
    // No exponent and fewer than 309 integer digits: below 10^308.
    if (n.exponent.empty() && n.integer.size() < static_cast<std::size_t>(kOverflowMagnitude)) return true;
    const std::int64_t exponent = exponent_value(n);
    if (n.integer.front() != '0') {
        const std::int64_t magnitude = static_cast<std::int64_t>(n.integer.size()) + exponent;
        if (magnitude != kOverflowMagnitude) return magnitude < kOverflowMagnitude;
        return is_finite_at_overflow_magnitude(n.integer, n.fraction);
    }
    // The integer digits are "0": the first nonzero digit of the fraction leads.
    const std::size_t first = n.fraction.find_first_not_of('0');
    if (first == std::string_view::npos) return true;  // zero, whatever the exponent
    const std::int64_t magnitude = exponent - static_cast<std::int64_t>(first);
    if (magnitude != kOverflowMagnitude) return magnitude < kOverflowMagnitude;
    return is_finite_at_overflow_magnitude(n.fraction.substr(first), {});
}

// The steps below each read one piece of the text from `p` and return where
// that piece ends, or nullptr where the text stops being JSON. The position
// stays in a register from one token to the next.

bool is_at(const char* p, const char* end, char c) { return p != end && *p == c; }

const char* skip_white_space(const char* p, const char* end) {
    while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    return p;
}

// One UTF-8 sequence of two to four bytes, as Unicode's table of well-formed
// byte sequences allows: no overlong forms, no surrogates, nothing above
// U+10FFFF. Only the second byte's range depends on the lead.
const char* skip_utf8_sequence(const char* p, const char* end) {
    const unsigned lead = byte_at(p);
    std::ptrdiff_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return nullptr;
    }
    if (end - p < length) return nullptr;
    for (std::ptrdiff_t i = 1; i < length; ++i) {
        const unsigned b = byte_at(p + i);
        if (b < low || b > high) return nullptr;
        low = 0x80;
        high = 0xBF;
    }
    return p + length;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* read_hex4(const char* p, const char* end, unsigned& unit) {
    if (end - p < 4) return nullptr;
    unit = 0;
    for (const char* const stop = p + 4; p != stop; ++p) {
        const int digit = hex_digit(*p);
        if (digit < 0) return nullptr;
        unit = unit << 4 | static_cast<unsigned>(digit);
    }
    return p;
}

// An escape after its backslash. \u escapes name scalar values, so a
// surrogate only counts as the first half of a pair.
const char* skip_escape(const char* p, const char* end) {
    if (p == end) return nullptr;
    switch (*p) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return p + 1;
        case 'u': break;
        default: return nullptr;
    }
    unsigned unit = 0;
    p = read_hex4(p + 1, end, unit);
    if (p == nullptr || is_low_surrogate(unit)) return nullptr;
    if (!is_high_surrogate(unit)) return p;
    if (!is_at(p, end, '\\') || !is_at(p + 1, end, 'u')) return nullptr;
    p = read_hex4(p + 2, end, unit);
    return p != nullptr && is_low_surrogate(unit) ? p : nullptr;
}

// The rest of a string after its opening quote, the closing quote included.
const char* skip_string(const char* p, const char* end, BlockSkipper skip_blocks) {
    for (;;) {
        p = skip_plain_content(p, end, skip_blocks);
        if (p == end) return nullptr;
        const unsigned b = byte_at(p);
        if (b == '"') return p + 1;
        if (b == '\\') {
            p = skip_escape(p + 1, end);
        } else if (b < 0x20) {
            return nullptr;
        } else {
            p = skip_utf8_sequence(p, end);
        }
        if (p == nullptr) return nullptr;
    }
}

const char* skip_digits(const char* p, const char* end) {
    while (p != end && *p >= '0' && *p <= '9') ++p;
    return p;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, finite as a double.
const char* skip_number(const char* p, const char* end) {
    NumberDigits digits;
    if (is_at(p, end, '-')) ++p;
    const char* const integer = p;
    if (is_at(p, end, '0')) {
        ++p;
    } else if (p != end && *p >= '1' && *p <= '9') {
        p = skip_digits(p, end);
    } else {
        return nullptr;
    }
    digits.integer = std::string_view(integer, p);
    if (is_at(p, end, '.')) {
        const char* const fraction = p + 1;
        p = skip_digits(fraction, end);
        if (p == fraction) return nullptr;
        digits.fraction = std::string_view(fraction, p);
    }
    if (is_at(p, end, 'e') || is_at(p, end, 'E')) {
        ++p;
        digits.negative_exponent = is_at(p, end, '-');
        if (digits.negative_exponent || is_at(p, end, '+')) ++p;
        const char* const exponent = p;
        p = skip_digits(exponent, end);
        if (p == exponent) return nullptr;
        digits.exponent = std::string_view(exponent, p);
    }
    return is_finite_number(digits) ? p : nullptr;
}

const char* skip_literal(const char* p, const char* end, std::string_view word) {
    if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return nullptr;
    return p + word.size();
}

// A string, number, true, false or null starting at `p`, which is not the end.
const char* skip_scalar(const char* p, const char* end, BlockSkipper skip_blocks) {
    switch (*p) {
        case '"': return skip_string(p + 1, end, skip_blocks);
        case 't': return skip_literal(p, end, "true");
        case 'f': return skip_literal(p, end, "false");
        case 'n': return skip_literal(p, end, "null");
        default: return skip_number(p, end);
    }
}

// A member's name and its colon; returns where the member's value starts.
// Inlined at both of its places: states are mostly small members, and this
// measured 10-15% faster on them.
[[gnu::always_inline]] inline const char* skip_member_name(const char* p, const char* end,
                                                        BlockSkipper skip_blocks) {
    if (!is_at(p, end, '"')) return nullptr;
    p = skip_string(p + 1, end, skip_blocks);
    if (p == nullptr) return nullptr;
    p = skip_white_space(p, end);
    if (!is_at(p, end, ':')) return nullptr;
    return skip_white_space(p + 1, end);
}

// One value and white space around it, read in one loop: open arrays and
// objects are kept as one bit each, so nesting costs no stack and is bounded
// by the limit. A byte-order mark or a NUL byte needs no rule of its own:
// neither can start a value, stand between values or stand inside a string.
bool is_json_text_with(std::string_view text, BlockSkipper skip_blocks) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::bitset<kMaxJsonDepth> is_object;
    std::size_t depth = 0;
    p = skip_white_space(p, end);
    for (;;) {
        // A value starts at p.
        if (p == end) return false;
        if (*p == '{' || *p == '[') {
            if (depth == kMaxJsonDepth) return false;
            const bool object = *p == '{';
            p = skip_white_space(p + 1, end);
            if (is_at(p, end, object ? '}' : ']')) {
                ++p;
            } else {
                is_object[depth++] = object;
                if (object) p = skip_member_name(p, end, skip_blocks);
                if (p == nullptr) return false;
                continue;  // to the first element
            }
        } else {
            p = skip_scalar(p, end, skip_blocks);
            if (p == nullptr) return false;
        }
        // A value has ended: close what ends with it, or go on to the next element.
        for (;;) {
            p = skip_white_space(p, end);
            if (depth == 0) return p == end;
            const bool object = is_object[depth - 1];
            if (is_at(p, end, ',')) {
                p = skip_white_space(p + 1, end);
                if (object) p = skip_member_name(p, end, skip_blocks);
                if (p == nullptr) return false;
                break;
            }
            if (!is_at(p, end, object ? '}' : ']')) return false;
            ++p;
            --depth;
        }
    }
}

}  // namespace

bool is_json_text(std::string_view text) { return is_json_text_with(text, fastest_block_skipper()); }

namespace json_text_internal {

bool can_check_at(BlockWidth width) { return block_skipper(width) != nullptr; }

bool is_json_text_at(std::string_view text, BlockWidth width) {
    return is_json_text_with(text, block_skipper(width));
}

}  // namespace json_text_internal

}  // namespace lumid::commands
