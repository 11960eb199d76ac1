// One save_state through the real command library into a fresh data folder,
// for save_flush_test to trace. Exits 0 when the save succeeded.
#include <cstdio>

#include "command_fixtures.h"
#include "commands/state_store.h"

int main() {
    lumid::test::FakeApp app;
    const auto reply = lumid::commands::save_state(R"({"points":130,"profile":{"name":"سارة"}})", app);
    if (!reply.ok) std::fprintf(stderr, "save_state failed: %s\n", reply.error.c_str());
    return reply.ok ? 0 : 1;
}
