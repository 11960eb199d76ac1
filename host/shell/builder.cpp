/*
 * Each setter writes into one spec and returns the builder for chaining; build() adds the context
 * last and gives the whole spec away.
 */
#include "shell/builder.h"

#include <utility>

#include "shell/bridge.h"

namespace lumid::shell {

Builder::Builder() { spec_.init_scripts.emplace_back(bridge_script()); }

Builder& Builder::plugin(Plugin plugin) {
    spec_.plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    spec_.handler = std::move(handler);
    return *this;
}

Builder& Builder::automation(bool enabled) {
    spec_.automation = enabled;
    return *this;
}

BuildResult Builder::build(Context context) {
    // Tested before any move from spec_, so a refusal leaves the collected settings intact; past
    // it they are gone.
    if (context.windows.empty()) return {nullptr, "the application declares no window"};
    spec_.context = std::move(context);
    return create_application(std::move(spec_));
}

}  // namespace lumid::shell
