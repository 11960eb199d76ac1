#include "shell/page_window.h"

#include <utility>

namespace lumid::shell {

PageWindow::PageWindow(WindowPrimitives& primitives, Clock clock)
    : primitives_(primitives), clock_(std::move(clock)) {}

void PageWindow::close_requested() {
    if (state_ != State::open) return;
    state_ = State::closing;
    // Whichever comes first, the page's answer or the bound, closes the
    // window; the later one then finds it closed and does nothing.
    primitives_.start_timer(kCloseBound, [this] { finish_close(); });
    primitives_.run_page_function(kFlushFunctionBody, [this] { finish_close(); });
}

void PageWindow::finish_close() {
    if (state_ != State::closing) return;
    state_ = State::closed;
    primitives_.destroy_window();
}

void PageWindow::page_died() {
    switch (state_) {
    case State::closed:
        return;
    case State::closing:
        // A page that is gone has nothing left to save.
        finish_close();
        return;
    case State::open:
        break;
    }
    const auto now = clock_();
    if (last_death_ && now - *last_death_ < kRepeatedDeath) {
        primitives_.fail(kPageKeepsDying);
        return;
    }
    last_death_ = now;
    primitives_.reload_page();
}

}  // namespace lumid::shell
