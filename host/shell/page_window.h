// The sequences of one window of the page that are the same on every
// platform: closing without losing the last change, and coming back when the
// page's process dies. Each backend supplies the primitives below and reports
// its window's events; the order of what happens is decided here.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace lumid::shell {

// What a backend does for a window when a sequence asks it to.
class WindowPrimitives {
public:
    virtual ~WindowPrimitives() = default;
    // Runs `body` in the page as the body of an async function; `settled` is
    // called once, when it has resolved or failed. A page that no longer
    // answers may never settle: the caller does not wait for ever.
    virtual void run_page_function(std::string_view body, std::function<void()> settled) = 0;
    // Calls `fired` once on the event loop, `delay` from now.
    virtual void start_timer(std::chrono::milliseconds delay, std::function<void()> fired) = 0;
    // Destroys the window now (which ends the event loop, and the process).
    virtual void destroy_window() = 0;
    // Loads the page again from its start address, in a new process of its own.
    virtual void reload_page() = 0;
    // Shows the start-failure text with `description` and ends the process
    // with the start-failure status; does not return in the program.
    virtual void fail(std::string_view description) = 0;
};

// How long a close request waits for the page's save at most; a page that is
// stuck or gone never keeps the window open longer than this.
inline constexpr std::chrono::milliseconds kCloseBound{2000};
// A page whose process dies again this soon after the last death is not
// reloaded once more: the program says it cannot run and ends.
inline constexpr std::chrono::milliseconds kRepeatedDeath{30000};

// Runs in the page when the window is asked to close: the page's flush
// function resolves once its pending save has been answered by the host. A
// page without one has nothing pending.
inline constexpr std::string_view kFlushFunctionBody =
    "if (typeof window.__LUMID_FLUSH__ === 'function') await window.__LUMID_FLUSH__();\n"
    "return true;";

// The description given with the start-failure text when the page's process
// has died twice in a short time.
inline constexpr std::string_view kPageKeepsDying = "توقفت صفحة التطبيق عن العمل مرتين خلال وقت قصير.";

class PageWindow {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `primitives` must outlive this object, and this object the event loop.
    explicit PageWindow(WindowPrimitives& primitives, Clock clock = std::chrono::steady_clock::now);

    // The window's close button, Alt+F4, or the page's own window.close():
    // the page finishes its save first, then the window goes; never later
    // than kCloseBound. A second request while the first waits changes nothing.
    void close_requested();

    // The page's process ended without being asked to (crash, out of memory).
    // The page is loaded again (the learner's progress is safe in the host's
    // state file); a second death within kRepeatedDeath ends the program with
    // the start-failure box. While a close waits, the window closes at once.
    void page_died();

private:
    enum class State { open, closing, closed };

    void finish_close();

    WindowPrimitives& primitives_;
    Clock clock_;
    State state_ = State::open;
    std::optional<std::chrono::steady_clock::time_point> last_death_;
};

}  // namespace lumid::shell
