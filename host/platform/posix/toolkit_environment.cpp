#include "platform/posix/toolkit_environment.h"

#include <string>
#include <vector>

namespace lumid::platform {
namespace {

// The names this process set; set once at start, read later on the main thread.
std::vector<std::string>& names_set() {
    static std::vector<std::string> names;
    return names;
}

}  // namespace

void set_toolkit_variable(const char* name, const char* value) {
    if (g_getenv(name) != nullptr) return;
    if (g_setenv(name, value, FALSE)) names_set().emplace_back(name);
}

void keep_toolkit_variables_from(GAppLaunchContext* context) {
    for (const auto& name : names_set()) g_app_launch_context_unsetenv(context, name.c_str());
}

}  // namespace lumid::platform
