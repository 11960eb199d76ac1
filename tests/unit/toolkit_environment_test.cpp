// Variables the program sets for its toolkits: the user's own value stands,
// and a program it launches starts without the ones it set.
#include <gtest/gtest.h>

#include "platform/posix/toolkit_environment.h"

namespace lumid::test {
namespace {

TEST(ToolkitEnvironment, TheUsersOwnValueStandsAndLaunchedProgramsGetNoneOfOurs) {
    g_setenv("LUMID_TEST_SET_BY_USER", "theirs", TRUE);
    g_unsetenv("LUMID_TEST_SET_BY_PROGRAM");
    platform::set_toolkit_variable("LUMID_TEST_SET_BY_USER", "ours");
    platform::set_toolkit_variable("LUMID_TEST_SET_BY_PROGRAM", "1");
    EXPECT_STREQ(g_getenv("LUMID_TEST_SET_BY_USER"), "theirs");
    EXPECT_STREQ(g_getenv("LUMID_TEST_SET_BY_PROGRAM"), "1");

    GAppLaunchContext* context = g_app_launch_context_new();
    platform::keep_toolkit_variables_from(context);
    gchar** launched = g_app_launch_context_get_environment(context);
    EXPECT_STREQ(g_environ_getenv(launched, "LUMID_TEST_SET_BY_USER"), "theirs");
    EXPECT_EQ(g_environ_getenv(launched, "LUMID_TEST_SET_BY_PROGRAM"), nullptr);
    g_strfreev(launched);
    g_object_unref(context);
}

}  // namespace
}  // namespace lumid::test
