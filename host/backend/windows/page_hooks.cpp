#include "backend/windows/page_hooks.h"

#include <commctrl.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/windows/com_callback.h"
#include "platform/win32/wide_text.h"
#include "shell/application.h"
#include "shell/script_dialog.h"

namespace lumid::backend {
namespace {

using platform::utf8_to_wide;
using platform::wide_to_utf8;

// Thread timers of the event loop's thread, by id, each called once.
std::map<UINT_PTR, std::function<void()>>& pending_timers() {
    static std::map<UINT_PTR, std::function<void()>> timers;
    return timers;
}

void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    auto& timers = pending_timers();
    const auto found = timers.find(id);
    if (found == timers.end()) return;
    const std::function<void()> fired = std::move(found->second);
    timers.erase(found);
    fired();
}

// Runs `work` from the message loop (a zero-delay thread timer), never inside
// the webview's handler that asks for it: a modal loop there re-enters it.
void run_from_loop(std::function<void()> work) {
    const UINT_PTR id = ::SetTimer(nullptr, 0, 0, on_timer);
    if (id != 0) {
        pending_timers()[id] = std::move(work);
    } else {
        work();  // no timer to be had: at once rather than never
    }
}

std::string take_text(LPWSTR text) {
    std::string utf8 = text != nullptr ? wide_to_utf8(text) : std::string();
    ::CoTaskMemFree(text);
    return utf8;
}

shell::DialogKind kind_of(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind) {
    switch (kind) {
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM: return shell::DialogKind::confirm;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT: return shell::DialogKind::prompt;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD: return shell::DialogKind::leave_page;
    default: return shell::DialogKind::alert;
    }
}

// Shows `dialog` as a task dialog over `hwnd` and tells whether it was
// accepted. Buttons that accept answer IDOK, the others IDCANCEL, which is
// also what Escape and the close button give. A task dialog has no text
// field: a prompt is shown with its buttons and answers like a cancelled one.
bool show_task_dialog(HWND hwnd, const shell::DialogDescription& dialog) {
    const std::wstring title = utf8_to_wide(dialog.title);
    // The question is the main instruction, which screen readers read first; the
    // rest of the message, if any, is its content.
    const std::wstring question = utf8_to_wide(dialog.accessible_name);
    const std::wstring rest = utf8_to_wide(dialog.message.substr(dialog.accessible_name.size()));
    std::vector<std::wstring> labels;
    for (const auto& button : dialog.buttons) labels.push_back(utf8_to_wide(button.label));
    std::vector<TASKDIALOG_BUTTON> buttons;
    for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
        buttons.push_back({dialog.buttons[i].accepts ? IDOK : IDCANCEL, labels[i].c_str()});
    }
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = hwnd;
    config.dwFlags = TDF_RTL_LAYOUT | TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    config.pszMainInstruction = question.c_str();
    if (rest.find_first_not_of(L' ') != std::wstring::npos) config.pszContent = rest.c_str() + rest.find_first_not_of(L' ');
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.data();
    config.nDefaultButton = buttons[dialog.default_button].nButtonID;
    int pressed = IDCANCEL;
    if (FAILED(::TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return false;
    return pressed == IDOK && !dialog.has_entry;
}

}  // namespace

// WebView2's own script call does not wait for a promise; the DevTools
// protocol's evaluation does, and answers once the page's function settled.
void WebViewPrimitives::run_page_function(std::string_view body, std::function<void()> settled) {
    if (webview_ == nullptr) return settled();
    const nlohmann::json parameters{{"expression", "(async () => {\n" + std::string(body) + "\n})()"},
                                    {"awaitPromise", true}};
    auto done = std::make_shared<std::function<void()>>(std::move(settled));
    const HRESULT started = webview_->CallDevToolsProtocolMethod(
        L"Runtime.evaluate", utf8_to_wide(parameters.dump()).c_str(),
        ComCallback<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, HRESULT, LPCWSTR>::make(
            IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, [done](HRESULT, LPCWSTR) {
                (*done)();
                return S_OK;
            }).get());
    if (FAILED(started)) (*done)();
}

void WebViewPrimitives::start_timer(std::chrono::milliseconds delay, std::function<void()> fired) {
    const UINT_PTR id = ::SetTimer(nullptr, 0, static_cast<UINT>(delay.count()), on_timer);
    if (id != 0) pending_timers()[id] = std::move(fired);
}

void WebViewPrimitives::destroy_window() { ::DestroyWindow(hwnd_); }

// The start address, not a reload: a process that died before the page's
// first document committed leaves nothing to reload.
void WebViewPrimitives::reload_page() {
    if (webview_ != nullptr) webview_->Navigate(utf8_to_wide(page_url_).c_str());
}

// Called from the webview's event handlers: the box is shown from the message loop.
void WebViewPrimitives::fail(std::string_view description) {
    run_from_loop([text = std::string(description)] { shell::fail_after_start(text); });
}

void install_page_hooks(ICoreWebView2* webview, HWND hwnd, const std::string& title, shell::PageWindow& page) {
    webview->add_ProcessFailed(
        ComCallback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>::make(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [&page](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                // Only the page's own process is recovered; an unresponsive one is still there.
                if (SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
                    kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                    page.page_died();
                }
                return S_OK;
            }).get(),
        nullptr);
    webview->add_ScriptDialogOpening(
        ComCallback<ICoreWebView2ScriptDialogOpeningEventHandler, ICoreWebView2*,
                    ICoreWebView2ScriptDialogOpeningEventArgs*>::
            make(IID_ICoreWebView2ScriptDialogOpeningEventHandler,
                 [hwnd, title](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
                     COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
                     args->get_Kind(&kind);
                     LPWSTR message = nullptr;
                     if (FAILED(args->get_Message(&message))) message = nullptr;
                     LPWSTR default_text = nullptr;
                     if (FAILED(args->get_DefaultText(&default_text))) default_text = nullptr;
                     const auto dialog =
                         shell::describe_dialog(kind_of(kind), title, take_text(message), take_text(default_text));
                     // The dialog is shown from the message loop under a deferral: the page waits
                     // for its answer. Not accepting leaves it the declined answer (false, or null).
                     ICoreWebView2Deferral* deferral = nullptr;
                     if (FAILED(args->GetDeferral(&deferral)) || deferral == nullptr) return S_OK;
                     args->AddRef();
                     run_from_loop([hwnd, dialog, args, deferral] {
                         if (show_task_dialog(hwnd, dialog)) args->Accept();
                         deferral->Complete();
                         deferral->Release();
                         args->Release();
                     });
                     return S_OK;
                 }).get(),
        nullptr);
}

}  // namespace lumid::backend
