// A start failure on Windows: the program has no console, so the text is
// shown in a message box (right to left, Arabic), and written to the error
// stream as well for whoever started it from a console or a test.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/wide_text.h"
#include "shell/application.h"

namespace lumid::shell {

void report_start_failure(std::string_view description) {
    const std::string text = std::string(kStartFailure) + ": " + std::string(description);
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
    ::MessageBoxW(nullptr, platform::utf8_to_wide(text).c_str(), platform::utf8_to_wide(kStartFailure).c_str(),
                  MB_OK | MB_ICONERROR | MB_RTLREADING | MB_RIGHT | MB_SETFOREGROUND);
}

}  // namespace lumid::shell
