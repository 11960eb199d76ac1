// Lumid's desktop host: opens the window with the embedded page and answers
// the page's commands. The shipped program takes no arguments and reads no
// environment variables of its own.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/app_context.h"
#ifdef LUMID_AUTOMATION
#include "app/e2e_update_port.h"
#endif
#include "app/navigation_guard.h"
#include "commands/dispatcher.h"
#include "shell/builder.h"

namespace {

constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;

struct ContextJob {
    std::optional<lumid::shell::Context> context;
    std::string error;
};

void* create_context(void* data) {
    auto& job = *static_cast<ContextJob*>(data);
    try {
        job.context = lumid::app::make_context();
    } catch (const std::exception& e) {
        job.error = e.what();
    }
    return nullptr;
}

// Builds the application context on a short-lived thread with an 8 MiB stack,
// and waits for it.
lumid::shell::Context context_on_large_stack() {
    ContextJob job;
    pthread_attr_t attributes;
    pthread_t thread;
    if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, kContextThreadStack) != 0 ||
        pthread_create(&thread, &attributes, create_context, &job) != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::exit(101);
    }
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fprintf(stderr, "lumid: cannot create the application context: %s\n", job.error.c_str());
        std::exit(101);
    }
    return std::move(*job.context);
}

}  // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    lumid::shell::Builder builder;
#ifdef LUMID_AUTOMATION
    // Test build only: the end-to-end tests also show pages of a local server.
    builder.plugin(lumid::app::navigation_guard_plugin(lumid::app::LocalhostPages::allowed));
#else
    builder.plugin(lumid::app::navigation_guard_plugin());
#endif
    builder.invoke_handler(lumid::commands::dispatch);
#ifdef LUMID_AUTOMATION
    // Test build only: WebKitWebDriver starts the program with "--automation".
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--automation") builder.automation(true);
    }
#endif

    lumid::shell::Context context = context_on_large_stack();
#ifdef LUMID_AUTOMATION
    // Test build only: the port of this test run's loopback update server.
    lumid::app::use_update_port_from_environment(context);
#endif
    lumid::shell::BuildResult result = builder.build(std::move(context));
    if (!result.app) {
        lumid::shell::report_start_failure(result.error);
        return lumid::shell::kStartFailureStatus;
    }
    result.app->run();
    return 0;
}
