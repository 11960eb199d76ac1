// Assembles the application: plug-ins, the command handler and the bridge's
// own scripts; build() hands everything to the platform backend.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/application.h"
#include "shell/command.h"
#include "shell/context.h"
#include "shell/plugin.h"

namespace lumid::shell {

struct BuildResult {
    std::unique_ptr<Application> app;
    std::string error;  // description of the failure when app is null
};

// What the backend receives to create the application.
struct AppSpec {
    std::vector<Plugin> plugins;
    CommandHandler handler;
    std::vector<std::string> init_scripts;  // injected at document start, page origin only
    bool automation = false;                // honoured only by test builds
    Context context;
};

class Builder {
public:
    // Starts with the shell's defaults: the command bridge's injected script.
    Builder();

    Builder& plugin(Plugin plugin);
    Builder& invoke_handler(CommandHandler handler);
    // Lets a WebDriver session drive the window; only test builds act on it.
    Builder& automation(bool enabled);

    BuildResult build(Context context);

private:
    AppSpec spec_;
};

// Implemented by the platform backend.
BuildResult create_application(AppSpec spec);

}  // namespace lumid::shell
