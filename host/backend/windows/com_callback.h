// One COM object per WebView2 callback: the completion and event handlers
// all have a single Invoke method, here forwarded to a function.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

namespace lumid::backend {

// Releases a COM interface when it goes.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For out-parameters: releases what was held first.
    Interface** put() {
        reset();
        return &pointer_;
    }
    // Takes a reference of its own to `pointer`.
    void copy_from(Interface* pointer) {
        if (pointer != nullptr) pointer->AddRef();
        reset();
        pointer_ = pointer;
    }
    // Takes over a reference the caller already owns (a new object's first one).
    static ComPtr adopt(Interface* pointer) {
        ComPtr owner;
        owner.pointer_ = pointer;
        return owner;
    }
    void reset() {
        if (pointer_ != nullptr) pointer_->Release();
        pointer_ = nullptr;
    }

private:
    Interface* pointer_ = nullptr;
};

template <typename Interface, typename... Args>
class ComCallback final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    // The handler, owned by the caller: the webview takes a reference of its own
    // when it is registered, so the caller's goes when the ComPtr does and the
    // handler lives exactly as long as the webview keeps it.
    static ComPtr<Interface> make(const IID& iid, Function function) {
        return ComPtr<Interface>::adopt(new ComCallback(iid, std::move(function)));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

private:
    ComCallback(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}
    virtual ~ComCallback() = default;

    IID iid_;
    Function function_;
    std::atomic<ULONG> references_ = 1;
};

}  // namespace lumid::backend
