#include "os_error.h"

#include "utf8.h"

namespace lumid::commands {

std::string os_error_text(int err) {
    return os_error_text(std::error_code(err, std::generic_category()));
}

std::string os_error_text(const std::error_code& ec) {
    // The message depends on the locale; it must still travel as UTF-8 text.
    return to_valid_utf8(ec.message()) + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace lumid::commands
