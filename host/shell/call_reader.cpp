#include "shell/call_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumid::shell {
namespace {

using nlohmann::json;

// Bytes a string copies as they are: printable ASCII except the quote and the
// backslash. From 0x80 up a byte starts a UTF-8 sequence that is checked first;
// the rest are escapes or refused control bytes.
constexpr std::array<bool, 256> kPlainByte = [] {
    std::array<bool, 256> plain{};
    for (int b = 0x20; b < 0x80; ++b) plain[static_cast<std::size_t>(b)] = b != '"' && b != '\\';
    return plain;
}();

bool in(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// What the escapes of one letter after a backslash stand for; 0 for the rest
// (\u and anything that is no escape).
constexpr std::array<char, 256> kShortEscape = [] {
    std::array<char, 256> meaning{};
    meaning['"'] = '"';
    meaning['\\'] = '\\';
    meaning['/'] = '/';
    meaning['b'] = '\b';
    meaning['f'] = '\f';
    meaning['n'] = '\n';
    meaning['r'] = '\r';
    meaning['t'] = '\t';
    return meaning;
}();

class Reader {
public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    json read() {
        static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        if (std::string_view(p_, static_cast<std::size_t>(end_ - p_)).starts_with(kByteOrderMark)) {
            p_ += kByteOrderMark.size();
        }
        json result;
        skip_space();
        if (!value(result, 0)) return json(json::value_t::discarded);
        skip_space();
        // As in nlohmann's reader, a NUL byte after the value ends the text
        // (whatever follows it is not read).
        if (p_ != end_ && *p_ != '\0') return json(json::value_t::discarded);
        return result;
    }

private:
    const char* p_;
    const char* end_;

    bool at(char c) const { return p_ != end_ && *p_ == c; }
    bool at_digit() const { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; }
    void skip_digits() {
        while (at_digit()) ++p_;
    }
    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    // `depth` is the number of arrays and objects around this value.
    bool value(json& out, std::size_t depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return object(out, depth);
            case '[': return array(out, depth);
            case '"': {
                ++p_;
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't': return literal("true", true, out);
            case 'f': return literal("false", false, out);
            case 'n': return literal("null", nullptr, out);
            default: return number(out);
        }
    }

    template <typename T>
    bool literal(std::string_view word, T v, json& out) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        out = v;
        return true;
    }

    // After an opening bracket: the items, each read by `item`, separated by
    // commas, up to and past `close`.
    template <typename Item>
    bool items(char close, Item item) {
        ++p_;
        skip_space();
        if (at(close)) {
            ++p_;
            return true;
        }
        for (;;) {
            if (!item()) return false;
            skip_space();
            if (at(',')) {
                ++p_;
                skip_space();
                continue;
            }
            if (!at(close)) return false;
            ++p_;
            return true;
        }
    }

    bool object(json& out, std::size_t depth) {
        if (depth == kMaxCallDepth) return false;
        out = json::object();
        auto& members = out.get_ref<json::object_t&>();
        return items('}', [&] {
            if (!at('"')) return false;
            ++p_;
            std::string key;
            if (!string(key)) return false;
            skip_space();
            if (!at(':')) return false;
            ++p_;
            skip_space();
            json member;
            if (!value(member, depth + 1)) return false;
            // A repeated name keeps its last value.
            members[std::move(key)] = std::move(member);
            return true;
        });
    }

    bool array(json& out, std::size_t depth) {
        if (depth == kMaxCallDepth) return false;
        out = json::array();
        auto& elements = out.get_ref<json::array_t&>();
        return items(']', [&] { return value(elements.emplace_back(), depth + 1); });
    }

    // The length of the well-formed UTF-8 sequence at p_ (whose first byte is
    // 0x80 or above), or 0.
    std::size_t sequence_length() const {
        const auto* s = reinterpret_cast<const unsigned char*>(p_);
        const auto left = static_cast<std::size_t>(end_ - p_);
        const unsigned char lead = s[0];
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (in(lead, 0xC2, 0xDF)) {
            length = 2;
        } else if (in(lead, 0xE0, 0xEF)) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (in(lead, 0xF0, 0xF4)) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return 0;
        }
        if (left < length || !in(s[1], low, high)) return 0;
        for (std::size_t i = 2; i < length; ++i) {
            if (!in(s[i], 0x80, 0xBF)) return 0;
        }
        return length;
    }

    // After the opening quote: the string up to and past its closing quote.
    // The closing quote is found first, so the text is allocated once (its
    // escapes only ever shorten it) and its runs are copied straight in.
    bool string(std::string& out) {
        const char* quote = closing_quote();
        if (quote == nullptr) return false;
        out.resize(static_cast<std::size_t>(quote - p_));
        char* written = out.data();
        const char* text_end = end_;
        end_ = quote;  // the text is read up to the quote, never past it
        const bool read = string_body(written);
        end_ = text_end;
        if (!read) return false;
        out.resize(static_cast<std::size_t>(written - out.data()));
        p_ = quote + 1;
        return true;
    }

    // The first quote from p_ on that is not escaped, one after an even number
    // of backslashes, or nullptr. Sixteen bytes a step: the bytes the block's
    // backslashes escape are worked out in a register, so that no step waits
    // for the one before to know where to read.
    const char* closing_quote() const {
        const char* p = p_;
        std::uint32_t escaped = 0;  // bit 0: the first byte is escaped by the block before
#if defined(__SSE2__)
        for (; end_ - p >= 16; p += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const auto quotes = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('"'))));
            auto backslashes = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))));
            backslashes &= ~escaped;
            while (backslashes != 0) {
                const std::uint32_t first = backslashes & (0u - backslashes);
                escaped |= first << 1;
                backslashes &= ~(first | first << 1);
            }
            if (const std::uint32_t ends = quotes & ~escaped) return p + std::countr_zero(ends);
            escaped >>= 16;
        }
#endif
        if (escaped != 0) {
            if (p == end_) return nullptr;
            ++p;
        }
        while (p != end_) {
            if (*p == '"') return p;
            if (*p == '\\' && ++p == end_) return nullptr;
            ++p;
        }
        return nullptr;
    }

    // Whether all eight bytes of `word` are plain (see kPlainByte).
    static bool all_plain(std::uint64_t word) {
        constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
        if (word & kHighs) return false;                      // a byte from 0x80 up
        if ((word - kOnes * 0x20) & ~word & kHighs) return false;  // a byte below 0x20
        const std::uint64_t backslashes = word ^ (kOnes * '\\');
        return ((backslashes - kOnes) & ~backslashes & kHighs) == 0;
    }

#if defined(__SSE2__)
    // Copies string content sixteen bytes a step while it is plain ASCII,
    // well-formed two-byte characters (Arabic, most of a learner's text) and
    // the escapes of one letter, which are resolved from the block's mask of
    // backslashes rather than found one by one. Stops, at the start of a
    // character or an escape, before anything else (a \\u escape, a longer
    // character, a control byte, broken UTF-8) or where too few bytes are
    // left for a step.
    void copy_plain_blocks(char*& out) {
        const auto splat = [](unsigned char b) { return _mm_set1_epi8(static_cast<char>(b)); };
        const auto bits = [](__m128i mask) { return static_cast<std::uint32_t>(_mm_movemask_epi8(mask)); };
        const auto copy16 = [](char* to, const char* from) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        };
        std::uint32_t carry = 0;  // the byte before p_ is a two-byte lead
        while (end_ - p_ >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
            // Signed compares: the bytes from 0x80 are negative, so one compare
            // finds the continuation bytes and one the control bytes and every
            // byte from 0x80; adding 0xBE moves the leads 0xC2..0xDF to the bottom.
            const __m128i continuation = _mm_cmpgt_epi8(splat(0xC0), block);
            const __m128i lead = _mm_cmpgt_epi8(splat(0x9E), _mm_add_epi8(block, splat(0xBE)));
            const __m128i odd = _mm_andnot_si128(_mm_or_si128(continuation, lead), _mm_cmpgt_epi8(splat(' '), block));
            const std::uint32_t leads = bits(lead);
            const std::uint32_t after_lead = (leads << 1 | carry) & 0xFFFFu;
            const std::uint32_t bad = bits(odd) | (bits(continuation) ^ after_lead);
            const std::uint32_t backslashes = bits(_mm_cmpeq_epi8(block, splat('\\')));
            if ((bad | backslashes) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
                out += 16;
                p_ += 16;
                carry = leads >> 15;
                continue;
            }
            // The bytes before the first bad one are fine. A bad byte where a
            // continuation belongs moves the stop back to its lead, which is
            // the last byte of the step before when the bad byte is the first.
            int fine = 16;
            if (bad != 0) {
                const int at = std::countr_zero(bad);
                fine = at - static_cast<int>((after_lead >> at) & 1u);
            }
            // The runs between escapes are copied sixteen bytes at a time: with
            // 32 bytes left, no load or store reaches past the string.
            const bool room = end_ - p_ >= 32;
            if (!room && backslashes != 0) fine = std::min(fine, std::countr_zero(backslashes));
            if (fine <= 0 || !room || (backslashes & ((1u << fine) - 1u)) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
                out += fine;
                p_ += fine;
                return;
            }
            const char* run = p_;  // the first byte not yet copied
            for (std::uint32_t escapes = backslashes & ((1u << fine) - 1u); escapes != 0;) {
                const int at = std::countr_zero(escapes);
                const char* const backslash = p_ + at;
                copy16(out, run);
                out += backslash - run;
                const char meaning = kShortEscape[static_cast<unsigned char>(backslash[1])];
                if (meaning == 0) {  // a \\u escape, or none: the byte-by-byte code's
                    p_ = backslash;
                    return;
                }
                *out++ = meaning;
                run = backslash + 2;
                escapes &= ~(3u << at);  // an escaped backslash escapes nothing
            }
            const char* const fine_end = p_ + fine;
            if (run < fine_end) {
                copy16(out, run);
                out += fine_end - run;
                run = fine_end;
            }
            // The last escape may have taken the first byte of the next block.
            carry = run == p_ + 16 ? leads >> 15 : 0;
            p_ = run;
            if (fine < 16) return;
        }
        // A lead at the end of the last step is checked with what follows it.
        out -= static_cast<std::ptrdiff_t>(carry);
        p_ -= static_cast<std::ptrdiff_t>(carry);
    }
#endif

    // The string's bytes from p_ up to end_ (its closing quote), checked and
    // unescaped into `out`: sixteen bytes a step where the processor has SSE2,
    // and what that leaves, plain text eight bytes at a time. Before end_ a
    // quote only ever follows a backslash.
    bool string_body(char*& out) {
        for (;;) {
#if defined(__SSE2__)
            copy_plain_blocks(out);
#endif
            while (end_ - p_ >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p_, sizeof word);
                if (!all_plain(word)) break;
                std::memcpy(out, p_, sizeof word);
                out += sizeof word;
                p_ += sizeof word;
            }
            if (p_ == end_) return true;
            const auto byte = static_cast<unsigned char>(*p_);
            if (kPlainByte[byte]) {
                *out++ = *p_++;
                continue;
            }
            if (byte >= 0x80) {
                // Two-byte characters (Arabic, most of a learner's text)
                // and the plain bytes between them, without the general check.
                while (end_ - p_ >= 2) {
                    const auto lead = static_cast<unsigned char>(p_[0]);
                    if (in(lead, 0xC2, 0xDF) && in(static_cast<unsigned char>(p_[1]), 0x80, 0xBF)) {
                        out[0] = p_[0];
                        out[1] = p_[1];
                        out += 2;
                        p_ += 2;
                    } else if (kPlainByte[lead]) {
                        *out++ = *p_++;
                    } else {
                        break;
                    }
                }
                if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x80) continue;
                const std::size_t length = sequence_length();
                if (length == 0) return false;
                for (std::size_t i = 0; i < length; ++i) *out++ = *p_++;
                continue;
            }
            if (byte != '\\' || ++p_ == end_) return false;  // a control byte, or a cut-off escape
            const char letter = *p_++;
            if (const char meaning = kShortEscape[static_cast<unsigned char>(letter)]) {
                *out++ = meaning;
            } else if (letter != 'u' || !unicode_escape(out)) {
                return false;
            }
        }
    }

    // Four hexadecimal digits, or -1.
    int hex4() {
        if (end_ - p_ < 4) return -1;
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return -1;
            code = code * 16 + digit;
        }
        return code;
    }

    // After "\u": one code point, a surrogate only as the first of a pair.
    // Its UTF-8 form is never longer than its escape.
    bool unicode_escape(char*& out) {
        int code = hex4();
        if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            const int low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        const auto cp = static_cast<std::uint32_t>(code);
        auto byte = [&out](std::uint32_t b) { *out++ = static_cast<char>(b); };
        if (cp < 0x80) {
            byte(cp);
        } else if (cp < 0x800) {
            byte(0xC0 | (cp >> 6));
            byte(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            byte(0xE0 | (cp >> 12));
            byte(0x80 | ((cp >> 6) & 0x3F));
            byte(0x80 | (cp & 0x3F));
        } else {
            byte(0xF0 | (cp >> 18));
            byte(0x80 | ((cp >> 12) & 0x3F));
            byte(0x80 | ((cp >> 6) & 0x3F));
            byte(0x80 | (cp & 0x3F));
        }
        return true;
    }

    // A number keeps the type the general reader gives it: a whole number
    // without a sign is unsigned, with a minus sign signed, and either becomes
    // a double when it does not fit in 64 bits; a fraction or an exponent
    // makes a double. A double too large to be finite is refused.
    bool number(json& out) {
        const char* start = p_;
        const bool negative = at('-');
        if (negative) ++p_;
        if (at('0')) {
            ++p_;
        } else if (at_digit()) {
            skip_digits();
        } else {
            return false;
        }
        bool whole = true;
        if (at('.')) {
            whole = false;
            ++p_;
            if (!at_digit()) return false;
            skip_digits();
        }
        if (at('e') || at('E')) {
            whole = false;
            ++p_;
            if (at('+') || at('-')) ++p_;
            if (!at_digit()) return false;
            skip_digits();
        }
        if (whole) {
            if (negative) {
                std::int64_t v = 0;
                if (std::from_chars(start, p_, v).ec == std::errc{}) {
                    out = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                if (std::from_chars(start, p_, v).ec == std::errc{}) {
                    out = v;
                    return true;
                }
            }
        }
        double v = 0;
        const auto [end, error] = std::from_chars(start, p_, v);
        if (error == std::errc::result_out_of_range) {
            if (!below_one(start, p_)) return false;
            v = negative ? -0.0 : 0.0;  // too small: rounds to zero
        } else if (error != std::errc{} || end != p_) {
            return false;
        }
        out = v;
        return true;
    }

    // Whether the number in [start, end), which from_chars found out of range,
    // is below one in magnitude: then it underflowed rather than overflowed.
    static bool below_one(const char* start, const char* end) {
        const char* p = start;
        if (*p == '-') ++p;
        // The power of ten of the first digit that is not zero.
        long long power = 0;
        bool found = false;
        const char* whole_end = p;
        while (whole_end != end && *whole_end >= '0' && *whole_end <= '9') ++whole_end;
        for (const char* d = p; d != whole_end && !found; ++d) {
            if (*d != '0') {
                power = whole_end - d - 1;
                found = true;
            }
        }
        const char* q = whole_end;
        if (q != end && *q == '.') {
            ++q;
            long long place = -1;
            for (; q != end && *q >= '0' && *q <= '9'; ++q, --place) {
                if (!found && *q != '0') {
                    power = place;
                    found = true;
                }
            }
        }
        if (q != end && (*q == 'e' || *q == 'E')) {
            ++q;
            const bool minus = *q == '-';
            if (*q == '-' || *q == '+') ++q;
            long long exponent = 0;
            for (; q != end; ++q) {
                exponent = std::min(exponent * 10 + (*q - '0'), 1'000'000'000LL);
            }
            power += minus ? -exponent : exponent;
        }
        return power < 0;
    }
};

}  // namespace

json read_call(std::string_view message) { return Reader(message).read(); }

}  // namespace lumid::shell
