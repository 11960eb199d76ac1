// The application on Windows: one Win32 window per declared window
// configuration, each holding a WebView2 webview of the embedded page.
//
// Written from Microsoft's WebView2 reference; no WebView2 runtime runs on the
// build machines, so this file is what the Windows checklist in
// docs/WINDOWS.md verifies by hand. Every rule it applies lives in
// web_rules.cpp, posted_calls.cpp and the shell, where it is tested.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <WebView2.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backend/windows/com_callback.h"
#include "backend/windows/page_hooks.h"
#include "backend/windows/start_failure.h"
#include "backend/windows/web_rules.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "shell/builder.h"
#include "shell/navigation.h"
#include "shell/origin.h"
#include "shell/posted_calls.h"

namespace lumid::backend {
namespace {

using platform::utf8_to_wide;
using platform::wide_to_utf8;

constexpr wchar_t kWindowClass[] = L"LumidWindow";
// Posted to a window when the webview cannot be set up: the failure is shown
// from the message loop, never from inside a webview callback (a modal loop
// there would re-enter the webview).
constexpr UINT kShowStartFailure = WM_APP + 1;

// Takes a string the webview allocated, and frees it.
std::string take_text(LPWSTR text) {
    std::string utf8 = text != nullptr ? wide_to_utf8(text) : std::string();
    ::CoTaskMemFree(text);
    return utf8;
}

std::string describe(HRESULT result) {
    return platform::error_text(static_cast<int>(result));
}

// The webview's own data (browser storage, caches) under the LOCAL
// application-data folder: roaming profiles of school and domain PCs are
// copied over the network, which WebView2's data must not be. Empty when the
// folder is unknown.
std::wstring webview_data_folder() {
    PWSTR local = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local)) &&
        local != nullptr && *local != L'\0') {
        folder = (std::filesystem::path(local) / platform::path_from_utf8(platform::kAppIdentifier) / L"WebView2")
                     .native();
    }
    ::CoTaskMemFree(local);
    return folder;
}

struct Window {
    shell::WindowConfig config;
    HWND hwnd = nullptr;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webview;
    std::size_t scripts_pending = 0;
    std::string failure;  // shown on kShowStartFailure
    // The shell's sequences for this window (close-time save, recovery), on its WebView2 primitives.
    std::unique_ptr<WebViewPrimitives> primitives;
    std::unique_ptr<shell::PageWindow> page;
};

// Shows `description` as a start failure once the message loop gets to it.
void post_start_failure(Window& window, HRESULT result) {
    window.failure = describe(SUCCEEDED(result) ? E_UNEXPECTED : result);
    ::PostMessageW(window.hwnd, kShowStartFailure, 0, 0);
}

// Keys, screen readers and the caret go to the page, not to the empty frame.
void focus_page(const Window& window) {
    if (window.controller) window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

class WebViewApplication final : public shell::Application {
public:
    explicit WebViewApplication(shell::AppSpec spec) : spec_(std::move(spec)) {}

    std::string open() {
        LPWSTR version = nullptr;
        const HRESULT found = ::GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
        const bool has_runtime = SUCCEEDED(found) && version != nullptr;
        ::CoTaskMemFree(version);
        if (!has_runtime) return std::string(kNoRuntime);

        if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return "COM cannot be initialised";
        register_window_class();
        for (const auto& config : spec_.context.windows) {
            windows_.push_back(std::make_unique<Window>());
            windows_.back()->config = config;
            if (std::string error = open_window(*windows_.back()); !error.empty()) return error;
        }
        return start_environment();
    }

    void run() override {
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }

private:
    void register_window_class() {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = window_procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        window_class.lpszClassName = kWindowClass;
        // The executable's own icon (resource 1), else the embedded one.
        window_class.hIcon = ::LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(1));
        ::RegisterClassExW(&window_class);
    }

    std::string open_window(Window& window) {
        const unsigned dpi = ::GetDpiForSystem();
        RECT frame{0, 0, physical_pixels(window.config.width, dpi), physical_pixels(window.config.height, dpi)};
        const auto style = static_cast<DWORD>(window.config.resizable ? WS_OVERLAPPEDWINDOW
                                                                       : (WS_OVERLAPPEDWINDOW & ~WS_THICKFRAME));
        ::AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
        // No position is given: the system places the window.
        window.hwnd = ::CreateWindowExW(0, kWindowClass, utf8_to_wide(window.config.title).c_str(), style,
                                        CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                        nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
        if (window.hwnd == nullptr) return describe(HRESULT_FROM_WIN32(::GetLastError()));
        window.primitives = std::make_unique<WebViewPrimitives>(window.hwnd, window.config.url);
        window.page = std::make_unique<shell::PageWindow>(*window.primitives);
        ::SetWindowLongPtrW(window.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&window));
        fit_monitor(window.hwnd);
        set_embedded_icon(window.hwnd);
        ::ShowWindow(window.hwnd, SW_SHOWNORMAL);
        ::UpdateWindow(window.hwnd);
        ::SetForegroundWindow(window.hwnd);
        return {};
    }

    // The window as placed by the system, made to fit its monitor's work area
    // (1100 x 760 and the frame are taller than a 1366 x 768 screen's).
    static void fit_monitor(HWND hwnd) {
        RECT placed;
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (!::GetWindowRect(hwnd, &placed) ||
            !::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
            return;
        }
        const RECT& work = monitor.rcWork;
        const ScreenBox fitted = fit_in_work_area(
            {placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top},
            {work.left, work.top, work.right - work.left, work.bottom - work.top});
        ::SetWindowPos(hwnd, nullptr, fitted.left, fitted.top, fitted.width, fitted.height,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void set_embedded_icon(HWND hwnd) {
        const shell::EmbeddedAsset* asset = shell::find_asset(spec_.context.icons, "/icon.png");
        if (asset == nullptr) return;
        const auto png = shell::decompress_asset(*asset);
        if (!png) return;
        // PNG data is a valid icon resource since Windows Vista.
        auto* bits = reinterpret_cast<PBYTE>(const_cast<char*>(png->data()));
        for (const auto& [kind, size] : {std::pair{ICON_BIG, 0}, std::pair{ICON_SMALL, 16}}) {
            HICON icon = ::CreateIconFromResourceEx(bits, static_cast<DWORD>(png->size()), TRUE, 0x00030000, size,
                                                    size, LR_DEFAULTCOLOR);
            if (icon != nullptr) ::SendMessageW(hwnd, WM_SETICON, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(icon));
        }
    }

    std::string start_environment() {
        // Never the webview's default, a folder beside lumid.exe: the roaming
        // data folder if the local one is unknown.
        std::wstring user_data = webview_data_folder();
        if (const shell::FolderResult roaming = handle_.paths().app_data_dir(); user_data.empty() && roaming.path) {
            user_data = (*roaming.path / L"WebView2").native();
        }
        const HRESULT started = ::CreateCoreWebView2EnvironmentWithOptions(
            nullptr, user_data.empty() ? nullptr : user_data.c_str(), nullptr,
            ComCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                        ICoreWebView2Environment*>::make(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                                         [this](HRESULT result, ICoreWebView2Environment* environment) {
                                                             return on_environment(result, environment);
                                                         })
                .get());
        return SUCCEEDED(started) ? std::string() : describe(started);
    }

    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment) {
        if (FAILED(result) || environment == nullptr) {
            post_start_failure(*windows_.front(), result);
            return S_OK;
        }
        environment_.copy_from(environment);
        for (auto& window : windows_) {
            Window* target = window.get();
            const HRESULT requested = environment->CreateCoreWebView2Controller(
                target->hwnd,
                ComCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>::
                    make(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                         [this, target](HRESULT created, ICoreWebView2Controller* controller) {
                             return on_controller(*target, created, controller);
                         })
                        .get());
            if (FAILED(requested)) post_start_failure(*target, requested);
        }
        return S_OK;
    }

    HRESULT on_controller(Window& window, HRESULT created, ICoreWebView2Controller* controller) {
        if (FAILED(created) || controller == nullptr) {
            post_start_failure(window, created);
            return S_OK;
        }
        window.controller.copy_from(controller);
        const HRESULT got = controller->get_CoreWebView2(window.webview.put());
        if (FAILED(got) || !window.webview) {
            post_start_failure(window, got);
            return S_OK;
        }
        ICoreWebView2* webview = window.webview.get();
        configure_settings(webview);
        window.primitives->attach(webview);
        install_page_hooks(webview, window.hwnd, spec_.context.identity.product_name, *window.page);
        serve_assets(webview);
        guard_navigation(window);
        refuse_downloads(webview);
        deny_permissions(webview);
        answer_calls(webview);
        resize(window);
        focus_page(window);
        inject_then_navigate(window);
        return S_OK;
    }

    // The page's scripts are added asynchronously: the first navigation waits
    // until every one of them is in place, so the first document has the
    // bridge. A script that cannot be added is a start failure.
    void inject_then_navigate(Window& window) {
        window.scripts_pending = spec_.init_scripts.size();
        if (window.scripts_pending == 0) {
            navigate(window);
            return;
        }
        using Added = ComCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
        for (const auto& script : spec_.init_scripts) {
            Window* target = &window;
            const HRESULT added = window.webview->AddScriptToExecuteOnDocumentCreated(
                utf8_to_wide(script).c_str(),
                Added::make(IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            [target](HRESULT result, LPCWSTR) {
                                if (FAILED(result)) {
                                    post_start_failure(*target, result);
                                } else if (--target->scripts_pending == 0) {
                                    navigate(*target);
                                }
                                return S_OK;
                            })
                    .get());
            if (FAILED(added)) {
                post_start_failure(window, added);
                return;
            }
        }
    }

    static void navigate(Window& window) {
        const HRESULT navigated = window.webview->Navigate(utf8_to_wide(window.config.url).c_str());
        if (FAILED(navigated)) post_start_failure(window, navigated);
    }

    // No developer tools, no zoom keys or gestures, no host objects, no
    // browser context menu, and none of the browser's own keys (F5 reloads,
    // Ctrl+F finds, Alt+Left goes back, Ctrl+P prints the raw page).
    void configure_settings(ICoreWebView2* webview) {
        ComPtr<ICoreWebView2Settings> settings;
        if (FAILED(webview->get_Settings(settings.put()))) return;
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_IsZoomControlEnabled(window_zoom_keys() ? TRUE : FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreDefaultScriptDialogsEnabled(FALSE);  // the shell's Arabic dialogs instead
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        ComPtr<ICoreWebView2Settings3> keys;
        if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(keys.put())))) {
            keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
        }
        ComPtr<ICoreWebView2Settings5> pinch;
        if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5, reinterpret_cast<void**>(pinch.put())))) {
            pinch->put_IsPinchZoomEnabled(FALSE);
        }
    }

    bool window_zoom_keys() const {
        for (const auto& config : spec_.context.windows) {
            if (config.zoom_hotkeys) return true;
        }
        return false;
    }

    // Every request of the page's origin is answered from the embedded table,
    // before any network; the page's HTML carries the security policy.
    void serve_assets(ICoreWebView2* webview) {
        const std::wstring filter = utf8_to_wide(shell::asset_url("/*"));
        webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        webview->add_WebResourceRequested(
            ComCallback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                        ICoreWebView2WebResourceRequestedEventArgs*>::
                make(IID_ICoreWebView2WebResourceRequestedEventHandler,
                     [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                         ComPtr<ICoreWebView2WebResourceRequest> request;
                         LPWSTR uri = nullptr;
                         if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&uri))) return S_OK;
                         const shell::AssetResponse answer = answer_asset_request(spec_.context, take_text(uri));
                         IStream* body = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                                             static_cast<UINT>(answer.body.size()));
                         ComPtr<ICoreWebView2WebResourceResponse> response;
                         environment_->CreateWebResourceResponse(
                             body, answer.status, answer.status == 200 ? L"OK" : L"Not Found",
                             utf8_to_wide(response_header_lines(answer)).c_str(), response.put());
                         if (body != nullptr) body->Release();
                         if (response) args->put_Response(response.get());
                         return S_OK;
                     })
                .get(),
            nullptr);
    }

    // The navigation guard on every navigation of the page and of any frame;
    // new windows are never opened.
    void guard_navigation(Window& window) {
        auto guard = [this, &window](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            const bool allowed = SUCCEEDED(args->get_Uri(&uri)) &&
                                 shell::navigation_allowed(spec_.plugins, {window.config.label}, take_text(uri));
            if (!allowed) args->put_Cancel(TRUE);
            return S_OK;
        };
        using Handler = ComCallback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationStartingEventArgs*>;
        window.webview->add_NavigationStarting(
            Handler::make(IID_ICoreWebView2NavigationStartingEventHandler, guard).get(), nullptr);
        window.webview->add_FrameNavigationStarting(
            Handler::make(IID_ICoreWebView2NavigationStartingEventHandler, guard).get(), nullptr);
        window.webview->add_NewWindowRequested(
            ComCallback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                        ICoreWebView2NewWindowRequestedEventArgs*>::
                make(IID_ICoreWebView2NewWindowRequestedEventHandler,
                     [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                         // Handled without a new webview: nothing opens.
                         args->put_Handled(TRUE);
                         return S_OK;
                     })
                .get(),
            nullptr);
    }

    // The window shows only what the program shipped: every download is
    // cancelled (the page's own image download falls back to save_file).
    void refuse_downloads(ICoreWebView2* webview) {
        ComPtr<ICoreWebView2_4> webview4;
        if (FAILED(webview->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(webview4.put())))) return;
        webview4->add_DownloadStarting(
            ComCallback<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                        ICoreWebView2DownloadStartingEventArgs*>::
                make(IID_ICoreWebView2DownloadStartingEventHandler,
                     [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                         args->put_Cancel(TRUE);
                         args->put_Handled(TRUE);
                         return S_OK;
                     })
                .get(),
            nullptr);
    }

    // The page asks for nothing (camera, microphone, location, notifications,
    // clipboard reading...): every request is denied without asking the learner.
    static void deny_permissions(ICoreWebView2* webview) {
        webview->add_PermissionRequested(
            ComCallback<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                        ICoreWebView2PermissionRequestedEventArgs*>::
                make(IID_ICoreWebView2PermissionRequestedEventHandler,
                     [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                         args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                         return S_OK;
                     })
                .get(),
            nullptr);
    }

    // The command bridge: each web message is one call with its id; the answer
    // goes back as a web message with the same id.
    void answer_calls(ICoreWebView2* webview) {
        webview->add_WebMessageReceived(
            ComCallback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                        ICoreWebView2WebMessageReceivedEventArgs*>::
                make(IID_ICoreWebView2WebMessageReceivedEventHandler,
                     [this](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
                         LPWSTR source = nullptr;
                         LPWSTR message = nullptr;
                         if (FAILED(args->get_Source(&source))) source = nullptr;
                         if (FAILED(args->TryGetWebMessageAsString(&message))) message = nullptr;
                         const std::string document = take_text(source);
                         const std::string text = take_text(message);
                         const auto answer = shell::answer_posted_call(text, document, spec_.handler, handle_);
                         if (answer) sender->PostWebMessageAsString(utf8_to_wide(*answer).c_str());
                         return S_OK;
                     })
                .get(),
            nullptr);
    }

    static void resize(Window& window) {
        if (!window.controller) return;
        RECT bounds;
        ::GetClientRect(window.hwnd, &bounds);
        window.controller->put_Bounds(bounds);
    }

    static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* window = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        switch (message) {
        case WM_GETMINMAXINFO:
            if (window != nullptr) {
                const unsigned dpi = ::GetDpiForWindow(hwnd);
                RECT frame{0, 0, physical_pixels(window->config.min_width, dpi),
                           physical_pixels(window->config.min_height, dpi)};
                ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE, 0,
                                           dpi);
                auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
                limits->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
            }
            return 0;
        case WM_DPICHANGED: {
            // Per-monitor DPI: take the size the system suggests for the new monitor.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            if (window != nullptr && window->controller) {
                // A minimised window's webview is hidden, so that it stops
                // drawing and its timers slow down; shown again on restore.
                const bool minimised = wparam == SIZE_MINIMIZED;
                window->controller->put_IsVisible(minimised ? FALSE : TRUE);
                if (!minimised) resize(*window);
            }
            return 0;
        case WM_MOVE:
        case WM_MOVING:
            // Lets the webview place its pop-ups (select lists) with the window.
            if (window != nullptr && window->controller) window->controller->NotifyParentWindowPositionChanged();
            return ::DefWindowProcW(hwnd, message, wparam, lparam);
        case WM_SETFOCUS:
            if (window != nullptr) focus_page(*window);
            return 0;
        case WM_ACTIVATE: {
            const LRESULT result = ::DefWindowProcW(hwnd, message, wparam, lparam);
            if (window != nullptr && LOWORD(wparam) != WA_INACTIVE) focus_page(*window);
            return result;
        }
        case kShowStartFailure:
            if (window != nullptr) shell::fail_after_start(window->failure);
            return 0;
        case WM_CLOSE:
            // The page finishes its save first (shell::PageWindow), then the window goes.
            if (window != nullptr && window->page) window->page->close_requested();
            else ::DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            // Closing the window ends the event loop, and with it the process.
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(hwnd, message, wparam, lparam);
        }
    }

    shell::AppSpec spec_;
    platform::SystemAppHandle handle_;
    ComPtr<ICoreWebView2Environment> environment_;
    std::vector<std::unique_ptr<Window>> windows_;
};

}  // namespace
}  // namespace lumid::backend

namespace lumid::shell {

BuildResult create_application(AppSpec spec) {
    auto app = std::make_unique<backend::WebViewApplication>(std::move(spec));
    if (std::string error = app->open(); !error.empty()) return {nullptr, std::move(error)};
    return {std::move(app), {}};
}

}  // namespace lumid::shell
