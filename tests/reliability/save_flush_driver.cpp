// Two saves through the real command library, for save_flush_test to trace:
// the first into a fresh data folder, the second into the folder it made
// (each way of writing the state). Exits 0 when both succeeded.
#include <cstdio>

#include "command_fixtures.h"
#include "commands/state_store.h"

int main() {
    lumid::test::FakeApp app;
    for (const char* state : {R"({"points":130,"profile":{"name":"سارة"}})", R"({"points":140})"}) {
        const auto reply = lumid::commands::save_state(state, app);
        if (!reply.ok) {
            std::fprintf(stderr, "save_state failed: %s\n", reply.error.c_str());
            return 1;
        }
    }
    return 0;
}
