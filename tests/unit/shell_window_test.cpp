// The shell's window sequences on recording primitives: the close-time save
// (the page's answer or the bound, whichever first, closes once), recovery of
// a page whose process died, the one description of the page's dialogs, and
// the navigation loop over the plug-ins.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "shell/navigation.h"
#include "shell/page_window.h"
#include "shell/script_dialog.h"

namespace lumid::test {
namespace {

using namespace std::chrono_literals;
using shell::PageWindow;

// Records what the sequences ask for; the test settles the page's function and
// fires the timers by hand.
class RecordingPrimitives final : public shell::WindowPrimitives {
public:
    // The callback is kept, not run, so the close sequence stays suspended until a test calls
    // pending_scripts[0](). The body is copied into a string because a string_view does not own
    // its characters.
    void run_page_function(std::string_view body, std::function<void()> settled) override {
        scripts.emplace_back(body);
        pending_scripts.push_back(std::move(settled));
    }
    // No time passes here: calling an entry of pending_timers stands for the delay running out, so
    // a test chooses whether the answer or the bound comes first.
    void start_timer(std::chrono::milliseconds delay, std::function<void()> fired) override {
        delays.push_back(delay);
        pending_timers.push_back(std::move(fired));
    }
    // Only counted, so the PageWindow lives on after the "close" and the tests can still send it
    // late callbacks and further requests.
    void destroy_window() override { ++destroyed; }
    void reload_page() override { ++reloads; }
    void fail(std::string_view description) override { failures.emplace_back(description); }

    std::vector<std::string> scripts;
    std::vector<std::function<void()>> pending_scripts;
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::function<void()>> pending_timers;
    int destroyed = 0;
    int reloads = 0;
    std::vector<std::string> failures;
};

// The returned function captures this, so advancing now changes what the PageWindow reads next.
// The clock must therefore outlive the page and stay where it is; the recovery test declares it
// before the page for that reason.
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    PageWindow::Clock function() {
        return [this] { return now; };
    }
};

TEST(PageWindowClose, ThePagesAnswerClosesTheWindowOnceAndTheBoundLaterDoesNothing) {
    RecordingPrimitives primitives;
    PageWindow page(primitives);
    page.close_requested();
    ASSERT_EQ(primitives.scripts.size(), 1u);
    EXPECT_EQ(primitives.scripts[0], shell::kFlushFunctionBody);
    // The bound starts together with the flush script, not after it, so a page that never settles
    // cannot hold the window open.
    ASSERT_EQ(primitives.delays, std::vector<std::chrono::milliseconds>{2000ms});
    EXPECT_EQ(primitives.destroyed, 0) << "the window waits for the page's save";

    page.close_requested();  // a second click while the save runs
    EXPECT_EQ(primitives.scripts.size(), 1u);
    EXPECT_EQ(primitives.delays.size(), 1u);

    primitives.pending_scripts[0]();
    EXPECT_EQ(primitives.destroyed, 1);
    // The timer is still pending after the answer, so its callback has to find the window already
    // closed and leave the count at 1. The same holds for a further close request.
    primitives.pending_timers[0]();
    page.close_requested();
    EXPECT_EQ(primitives.destroyed, 1);
}

TEST(PageWindowClose, APageThatNeverAnswersClosesAtTheBound) {
    RecordingPrimitives primitives;
    PageWindow page(primitives);
    page.close_requested();
    primitives.pending_timers[0]();
    EXPECT_EQ(primitives.destroyed, 1);
    // The reverse order of the test above: whichever callback comes second must not destroy the
    // window again.
    primitives.pending_scripts[0]();  // an answer that comes after all
    EXPECT_EQ(primitives.destroyed, 1);
}

TEST(PageWindowClose, APageWhoseProcessDiesWhileItSavesClosesAtOnceWithoutReload) {
    RecordingPrimitives primitives;
    PageWindow page(primitives);
    page.close_requested();
    page.page_died();
    // A dead process can no longer answer, so the close happens without either stored callback
    // being run.
    EXPECT_EQ(primitives.destroyed, 1);
    EXPECT_EQ(primitives.reloads, 0);
    EXPECT_TRUE(primitives.failures.empty());
    // The page's own process ends with the window: no recovery, no failure box.
    page.page_died();
    EXPECT_EQ(primitives.reloads, 0);
    EXPECT_TRUE(primitives.failures.empty());
}

// The gap between two deaths decides: at 29,999 ms the second still counts as a repeat and ends in
// fail(), at 30,000 ms it is treated like a first death and reloads again.
TEST(PageWindowRecovery, ADeathReloadsTheBoundedRepeatEndsTheProgram) {
    struct Case {
        std::chrono::milliseconds between;
        bool second_reloads;
    } cases[] = {
        {1ms, false},
        {29999ms, false},
        {30000ms, true},
        {10min, true},
    };
    for (const auto& c : cases) {
        RecordingPrimitives primitives;
        ManualClock clock;
        // The injected clock lets the ten-minute case run without waiting.
        PageWindow page(primitives, clock.function());
        page.page_died();
        EXPECT_EQ(primitives.reloads, 1);
        clock.now += c.between;
        page.page_died();
        // The first death has already reloaded once, so a second reload makes 2, while a refused
        // one leaves the count at 1.
        EXPECT_EQ(primitives.reloads, c.second_reloads ? 2 : 1) << c.between.count() << " ms";
        if (c.second_reloads) {
            EXPECT_TRUE(primitives.failures.empty());
        } else {
            EXPECT_EQ(primitives.failures, std::vector<std::string>{std::string(shell::kPageKeepsDying)});
        }
        // Giving up goes through fail() alone; the window is not also destroyed by the sequence.
        EXPECT_EQ(primitives.destroyed, 0);
    }
}

// A recovery must leave the close sequence intact: the later close still runs the flush script and
// waits for its answer instead of closing at once as it does when the death comes during a save.
TEST(PageWindowRecovery, AReloadedPageStillSavesBeforeItsWindowCloses) {
    RecordingPrimitives primitives;
    PageWindow page(primitives);
    page.page_died();
    page.close_requested();
    EXPECT_EQ(primitives.scripts.size(), 1u);
    EXPECT_EQ(primitives.destroyed, 0);
    primitives.pending_scripts[0]();
    EXPECT_EQ(primitives.destroyed, 1);
}

TEST(ScriptDialog, EveryKindIsArabicWithCancelAsTheDefault) {
    using shell::DialogKind;
    // The message field is the expected text, not the input. Every kind is given the same page
    // text, and leave_page must drop it for its own fixed question. The order of labels and
    // accepts is the order of the buttons.
    struct Case {
        DialogKind kind;
        std::vector<std::string> labels;
        std::vector<bool> accepts;
        std::string message;
        bool has_entry;
    } cases[] = {
        {DialogKind::alert, {"حسناً"}, {false}, "تم الحفظ", false},
        {DialogKind::confirm, {"إلغاء", "موافق"}, {false, true}, "تم الحفظ", false},
        {DialogKind::prompt, {"إلغاء", "موافق"}, {false, true}, "تم الحفظ", true},
        {DialogKind::leave_page, {"إلغاء", "موافق"}, {false, true}, "هل تريد مغادرة الصفحة؟", false},
    };
    for (const auto& c : cases) {
        const auto dialog = shell::describe_dialog(c.kind, "لوميد · رحلة المهارات", "تم الحفظ", "نص");
        EXPECT_EQ(dialog.title, "لوميد · رحلة المهارات");
        EXPECT_EQ(dialog.message, c.message);
        std::vector<std::string> labels;
        std::vector<bool> accepts;
        for (const auto& button : dialog.buttons) {
            labels.push_back(button.label);
            accepts.push_back(button.accepts);
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(accepts, c.accepts);
        // An ASSERT, because the next line indexes the buttons with this value.
        ASSERT_LT(dialog.default_button, dialog.buttons.size());
        // For an alert the sole button is the default and has accepts false, so the rule holds
        // there too.
        EXPECT_FALSE(dialog.buttons[dialog.default_button].accepts) << "Enter alone never accepts";
        EXPECT_EQ(dialog.has_entry, c.has_entry);
        // The entry text is passed for every kind, but only a prompt may keep it; the others must
        // come back with an empty one.
        EXPECT_EQ(dialog.entry_text, c.has_entry ? "نص" : "");
    }
}

TEST(ScriptDialog, NamedByTheQuestionItAsksAndDescribedByTheWholeMessage) {
    // The name runs up to and including the first question mark, Arabic or Latin: "Sure? Then go
    // on?" gives "Sure?". A message without one is its own name, and an empty message gives an
    // empty name.
    struct Case {
        std::string message;
        std::string name;
    } cases[] = {
        {"هل أنت متأكد؟ سيتم مسح ملفك ونقاطك ومبادراتك نهائياً.", "هل أنت متأكد؟"},
        {"هل تريد استبدال تقدمك الحالي بالتقدم المحفوظ في الملف؟", "هل تريد استبدال تقدمك الحالي بالتقدم المحفوظ في الملف؟"},
        {"Sure? Then go on?", "Sure?"},
        {"تم الحفظ", "تم الحفظ"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto dialog = shell::describe_dialog(shell::DialogKind::confirm, "لوميد · رحلة المهارات", c.message);
        EXPECT_EQ(dialog.accessible_name, c.name) << c.message;
        EXPECT_EQ(dialog.accessible_description, c.message);
        EXPECT_EQ(dialog.title, "لوميد · رحلة المهارات") << "the title bar still shows the product";
    }
}

TEST(NavigationLoop, EveryPluginMustAllowAndAnUnreadableAddressIsRefused) {
    std::vector<std::string> seen;
    const shell::Plugin recorder{"recorder", [&seen](const shell::WebviewInfo& webview, const shell::Url& url) {
                                     seen.push_back(webview.label + " " + url.host);
                                     return true;
                                 }};
    // A plug-in without a navigation hook has no say: it must be skipped, neither called nor
    // counted as a refusal.
    const shell::Plugin no_hook{"no-hook", nullptr};
    const shell::Plugin refuses_example{"refuses",
                                        [](const shell::WebviewInfo&, const shell::Url& url) {
                                            return url.host != "example.com";
                                        }};
    // The recorder stands before the refusing plug-in so that it also sees the address which is
    // then refused. Placed after it, it could miss example.com if the loop stops at the first
    // refusal.
    const std::vector<shell::Plugin> plugins{recorder, no_hook, refuses_example};
    EXPECT_TRUE(shell::navigation_allowed(plugins, {"main"}, "https://Allowed.org/x"));
    EXPECT_FALSE(shell::navigation_allowed(plugins, {"main"}, "https://example.com/"));
    EXPECT_FALSE(shell::navigation_allowed(plugins, {"main"}, "no scheme at all"));
    EXPECT_FALSE(shell::navigation_allowed(plugins, {"main"}, ""));
    // The host arrives in lower case although the address said "Allowed.org". The two unreadable
    // addresses left no entry, so they were refused before a hook ran.
    EXPECT_EQ(seen, (std::vector<std::string>{"main allowed.org", "main example.com"}));
    // Without plug-ins nothing objects, and an address that has a scheme is readable enough to
    // pass.
    EXPECT_TRUE(shell::navigation_allowed({}, {"main"}, "anything:at-all"));
}

}  // namespace
}  // namespace lumid::test
