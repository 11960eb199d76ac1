/*
 * Decides whether a text is one complete JSON value, by recursive descent over the bytes and
 * without building the value. The reader holds a single position that its methods move forward;
 * value picks the method from the next byte, and object and array call value again for what they
 * hold. A false from any of them ends the whole reading, so the position is never wound back.
 * UTF-8 is checked here by its own code, which keeps the verdict independent of the decoder in
 * host/text.
 */
#include "reference_json.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace lumid::fuzz {
namespace {

// Good for one reading, as pos_ is not reset. The methods for single values expect pos_ on the
// value's first byte and leave it just behind the last.
class Reader {
public:
    Reader(std::string_view text, unsigned max_depth) : s_(text), max_depth_(max_depth) {}

    // An empty text reaches number, which refuses it; anything but white space behind the value,
    // as in "1 2", leaves pos_ short of the end.
    bool whole() {
        skip_ws();
        if (!value(0)) return false;
        skip_ws();
        return pos_ == s_.size();
    }

private:
    bool at_end() const { return pos_ >= s_.size(); }
    // Zero stands for the end and also for a real zero byte; no rule accepts either, and string
    // asks at_end first to tell them apart.
    unsigned char peek() const { return at_end() ? 0 : static_cast<unsigned char>(s_[pos_]); }
    bool eat(char c) {
        if (at_end() || s_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    void skip_ws() {
        while (!at_end() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
    }
    bool literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // `depth` counts the containers already open. With a limit of 2, [[1]] passes and [[[1]]] is
    // refused at the third bracket.
    bool value(unsigned depth) {
        switch (peek()) {
            case '{': return object(depth + 1);
            case '[': return array(depth + 1);
            case '"': return string();
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number();
        }
    }

    bool object(unsigned depth) {
        // Checked before going deeper, so the limit also bounds the recursion and with it the
        // stack used.
        if (depth > max_depth_) return false;
        ++pos_;
        skip_ws();
        if (eat('}')) return true;
        for (;;) {
            skip_ws();
            if (peek() != '"' || !string()) return false;
            skip_ws();
            if (!eat(':')) return false;
            skip_ws();
            if (!value(depth)) return false;
            skip_ws();
            if (eat('}')) return true;
            // After a comma the loop demands another key, so {"a":1,} fails on the closing brace.
            if (!eat(',')) return false;
        }
    }

    bool array(unsigned depth) {
        if (depth > max_depth_) return false;
        ++pos_;
        skip_ws();
        if (eat(']')) return true;
        for (;;) {
            skip_ws();
            if (!value(depth)) return false;
            skip_ws();
            if (eat(']')) return true;
            // A comma must be followed by a value: in [1,] the bracket goes to number, which
            // refuses it.
            if (!eat(',')) return false;
        }
    }

    bool hex4(unsigned& out) {
        if (pos_ + 4 > s_.size()) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    bool escape() {
        // At the end of the text the zero byte stands in, and it matches neither the short escapes
        // nor "u".
        const char c = at_end() ? '\0' : s_[pos_++];
        if (std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos && c != '\0') return true;
        if (c != 'u') return false;
        unsigned unit = 0;
        if (!hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
        if (unit < 0xD800 || unit > 0xDBFF) return true;
        unsigned low = 0;
        return eat('\\') && eat('u') && hex4(low) && low >= 0xDC00 && low <= 0xDFFF;
    }

    // One UTF-8 encoded scalar value of two to four bytes, well-formed.
    bool multibyte() {
        const unsigned char lead = peek();
        int length = 0;
        unsigned cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) { length = 2; cp = lead & 0x1Fu; }
        else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; cp = lead & 0x0Fu; }
        else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; cp = lead & 0x07u; }
        else return false;
        if (pos_ + static_cast<std::size_t>(length) > s_.size()) return false;
        for (int i = 1; i < length; ++i) {
            const auto cont = static_cast<unsigned char>(s_[pos_ + static_cast<std::size_t>(i)]);
            if ((cont & 0xC0u) != 0x80u) return false;
            cp = (cp << 6) | (cont & 0x3Fu);
        }
        // The finished value is judged, not the second byte's range: E0 80 AF decodes to 0x2F,
        // below the 0x800 that three bytes require, and is refused as overlong.
        const unsigned minimum = length == 2 ? 0x80u : length == 3 ? 0x800u : 0x10000u;
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        pos_ += static_cast<std::size_t>(length);
        return true;
    }

    bool string() {
        ++pos_;
        for (;;) {
            if (at_end()) return false;
            const unsigned char c = peek();
            if (c == '"') { ++pos_; return true; }
            if (c < 0x20) return false;
            if (c == '\\') { ++pos_; if (!escape()) return false; continue; }
            if (c < 0x80) { ++pos_; continue; }
            if (!multibyte()) return false;
        }
    }

    static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

    bool number() {
        const std::size_t start = pos_;
        eat('-');
        // A leading zero stands alone: for "01" the number ends after the 0, and the caller fails
        // on the 1 left over.
        if (eat('0')) {
        } else if (digit(peek()) && peek() != '0') {
            while (digit(peek())) ++pos_;
        } else {
            return false;
        }
        if (eat('.')) {
            if (!digit(peek())) return false;
            while (digit(peek())) ++pos_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (!digit(peek())) return false;
            while (digit(peek())) ++pos_;
        }
        // strtod needs a zero-terminated string, which a view into the text is not.
        const std::string token(s_.substr(start, pos_ - start));
        // A number too large for a double is refused although its grammar is right: 1e999 becomes
        // infinity. One too small, such as 1e-999, comes out finite and passes.
        return std::isfinite(std::strtod(token.c_str(), nullptr));
    }

    std::string_view s_;
    unsigned max_depth_;
    std::size_t pos_ = 0;
};

}  // namespace

bool reference_is_json(std::string_view text, unsigned max_depth) {
    return Reader(text, max_depth).whole();
}

}  // namespace lumid::fuzz
