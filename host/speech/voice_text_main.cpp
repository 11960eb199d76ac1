// SPDX-License-Identifier: GPL-3.0-or-later
// lumid-voice-text: each line of standard input written back as the read-aloud
// helper sends it to espeak-ng (prepare_text), so that the content tools check
// the voice on exactly the text it is given. A build-tree tool, not installed.
#include <iostream>
#include <string>

#include "text.h"

namespace {

void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto text = lumid::speak::prepare_text(line);
        std::string out;
        for (std::size_t i = 0; i + 1 < text.chars.size(); ++i) put_utf8(out, static_cast<char32_t>(text.chars[i]));
        std::cout << out << '\n';
    }
    return std::cout.good() ? 0 : 1;
}
