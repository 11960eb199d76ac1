/*
 * Reports the failure before std::exit, which does not unwind callers' locals.
 */
#include <cstdlib>

#include "shell/application.h"

namespace lumid::shell {

void fail_after_start(std::string_view description) {
    report_start_failure(description);
    std::exit(kStartFailureStatus);
}

}  // namespace lumid::shell
