// The owner of one reference to a COM interface, for the Windows-only units
// of every library (the panel renderer and presenter, the file chooser, the
// agent's scheduled task, the shell refresh): a copy takes a reference of
// its own, a move hands the one held over, and the reference goes when the
// owner does. Windows-only: no portable unit includes it.
#pragma once

#include <unknwn.h>

#include <utility>

namespace tarnwick {

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    // Adopts `p`'s reference: no AddRef, one Release when it goes.
    explicit ComPtr(T* p) : p_(p) {}
    // Takes a reference of its own to `p` (a pointer lent by a caller).
    static ComPtr share(T* p) {
        if (p) p->AddRef();
        return ComPtr(p);
    }
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what was held first.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

private:
    T* p_ = nullptr;
};

}  // namespace tarnwick
