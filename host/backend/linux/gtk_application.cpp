// The application on GTK 3 and WebKitGTK: one window per declared window
// configuration, each holding a web view of the embedded page.
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "backend/linux/certificate_print.h"
#include "backend/linux/compositing_policy.h"
#include "backend/linux/downloads_policy.h"
#include "backend/linux/drop_policy.h"
#include "backend/linux/navigation_policy.h"
#include "backend/linux/script_bridge.h"
#include "backend/linux/script_dialogs.h"
#include "backend/linux/speech/channel.h"
#include "backend/linux/speech/page_script.h"
#include "backend/linux/web_context.h"
#include "backend/linux/window_icon.h"
#include "backend/linux/window_primitives.h"
#include "platform/platform.h"
#include "shell/builder.h"
#ifdef LUMID_AUTOMATION
#include "backend/linux/automation.h"
#include "backend/linux/speech/test_settings.h"
#endif

namespace lumid::backend {
namespace {

// One window with its web view; the bridge and policy live as long as it.
struct Window {
    ScriptBridge bridge;
    NavigationPolicy policy;
    GtkWidget* widget = nullptr;
    WebKitWebView* web_view = nullptr;
    std::unique_ptr<speech::SpeechChannel> speech;
    // The shell's sequences for this window, on its GTK primitives.
    std::unique_ptr<GtkWindowPrimitives> primitives;
    std::unique_ptr<shell::PageWindow> page;
};

// No developer tools, no pop-ups, no swipe navigation. WebKitGTK binds no zoom
// keys of its own and the window adds none, so zoom shortcuts stay off.
WebKitSettings* create_settings(bool has_gpu) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    choose_compositing(settings, has_gpu);
#ifdef LUMID_AUTOMATION
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
    return settings;
}

void end_speech(GtkWidget*, gpointer window) { static_cast<Window*>(window)->speech.reset(); }

class GtkApplication final : public shell::Application {
public:
    explicit GtkApplication(shell::AppSpec spec) : spec_(std::move(spec)) {}

    ~GtkApplication() override {
        if (web_context_) g_object_unref(web_context_);
    }

    std::string open() {
        // Asked before any thread or toolkit starts: the answer goes to both.
        has_gpu_ = machine_has_gpu();
        prepare_toolkits_for(has_gpu_);
        // The read-aloud helper starts now and lists its voices while GTK starts.
        speech::ServiceOptions speech_options;
#ifdef LUMID_AUTOMATION
        speech::apply_test_settings(speech_options);
#endif
        speech_ = std::make_unique<speech::SpeechService>(std::move(speech_options));
        if (!gtk_init_check(nullptr, nullptr)) return "cannot open the display";
        web_context_ = create_web_context(spec_.context);
        refuse_downloads(web_context_);
        GdkPixbuf* icon = load_window_icon(spec_.context.icons);
        for (const auto& config : spec_.context.windows) {
            windows_.push_back(std::make_unique<Window>());
            open_window(*windows_.back(), config, icon);
        }
        if (icon) g_object_unref(icon);
#ifdef LUMID_AUTOMATION
        if (spec_.automation) allow_automation(web_context_, windows_.front()->web_view, spec_.context.identity);
#endif
        return {};
    }

    void run() override { gtk_main(); }

private:
    void open_window(Window& window, const shell::WindowConfig& config, GdkPixbuf* icon) {
        window.bridge.handler = &spec_.handler;
        window.bridge.app = &handle_;
        window.policy = {{config.label}, &spec_.plugins};

        // Without an Arabic voice the page keeps WebKit's own speech synthesis.
        const bool speech = !speech_->voices().empty();
        std::vector<std::string> scripts = spec_.init_scripts;
        if (speech) scripts.push_back(speech::page_script(speech_->voices()));
        WebKitUserContentManager* content = create_content_manager(scripts, window.bridge);
        WebKitSettings* settings = create_settings(has_gpu_);
        window.web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                         //
                                                       "web-context", web_context_,                  //
                                                       "user-content-manager", content,              //
                                                       "settings", settings,                         //
                                                       "is-controlled-by-automation", spec_.automation,  //
                                                       nullptr));
        g_object_unref(settings);
        g_object_unref(content);
        window.bridge.web_view = window.web_view;
        if (speech) window.speech = std::make_unique<speech::SpeechChannel>(window.web_view, *speech_, window.bridge.sender_key);
        install_navigation_policy(window.web_view, window.policy);
        refuse_drops(window.web_view);

        window.widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* gtk_window = GTK_WINDOW(window.widget);
        gtk_window_set_title(gtk_window, config.title.c_str());
        gtk_window_set_default_size(gtk_window, config.width, config.height);
        gtk_window_set_resizable(gtk_window, config.resizable);
        gtk_window_set_position(gtk_window, config.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
        GdkGeometry limits{};
        limits.min_width = config.min_width;
        limits.min_height = config.min_height;
        gtk_window_set_geometry_hints(gtk_window, nullptr, &limits, GDK_HINT_MIN_SIZE);
        if (icon) gtk_window_set_icon(gtk_window, icon);
        install_script_dialogs(window.web_view, gtk_window, spec_.context.identity.product_name);
        gtk_container_add(GTK_CONTAINER(window.widget), GTK_WIDGET(window.web_view));
        // A close request lets the page finish its save first; a page whose process died comes back.
        window.primitives = std::make_unique<GtkWindowPrimitives>(window.widget, window.web_view, config.url);
        window.page = std::make_unique<shell::PageWindow>(*window.primitives);
        connect_page_window(window.widget, window.web_view, *window.page);
        install_certificate_print(window.web_view, handle_.paths());
        // The read-aloud channel lets go of the web view before the window
        // takes it down (GObject drops a disposed view's handlers itself, and
        // the channel's own disconnect would then name handlers that are gone).
        g_signal_connect(window.widget, "destroy", G_CALLBACK(end_speech), &window);
        // Closing the window ends the event loop, and with it the process.
        g_signal_connect(window.widget, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

        webkit_web_view_load_uri(window.web_view, config.url.c_str());
        gtk_widget_show_all(window.widget);
        gtk_window_present(gtk_window);
    }

    shell::AppSpec spec_;
    platform::SystemAppHandle handle_;
    std::unique_ptr<speech::SpeechService> speech_;  // outlives the windows' channels
    bool has_gpu_ = false;
    WebKitWebContext* web_context_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;
};

}  // namespace
}  // namespace lumid::backend

namespace lumid::shell {

BuildResult create_application(AppSpec spec) {
    auto app = std::make_unique<backend::GtkApplication>(std::move(spec));
    if (std::string error = app->open(); !error.empty()) return {nullptr, std::move(error)};
    return {std::move(app), {}};
}

}  // namespace lumid::shell
