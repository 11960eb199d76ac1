// A start failure on Linux goes to the error stream; the desktop shows the
// program's output to whoever started it from a terminal.
#include <cstdio>
#include <string>

#include "shell/application.h"

namespace lumid::shell {

void report_start_failure(std::string_view description) {
    const std::string line = std::string(kStartFailure) + ": " + std::string(description) + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace lumid::shell
