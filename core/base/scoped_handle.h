// The one owner of a Win32 handle: closes it when it goes, and keeps the
// thread's last error across the close, so that an error read after the
// owner's end is still the failed call's and not the close's.
#pragma once

#include "platform/win32.h"

namespace Windows {

// How a kind of handle is closed, and which value means "none".  The Win32
// kinds below own neither null nor INVALID_HANDLE_VALUE, whichever their
// opening call fails with.
struct Win32HandleOwnership {
    static bool Owns(HANDLE handle) { return handle && handle != INVALID_HANDLE_VALUE; }
};

struct KernelHandleTraits : Win32HandleOwnership {
    static void Close(HANDLE handle) { CloseHandle(handle); }
};

struct FindHandleTraits : Win32HandleOwnership {
    static void Close(HANDLE handle) { FindClose(handle); }
};

// A FindFirstChangeNotification handle.
struct ChangeNotificationTraits : Win32HandleOwnership {
    static void Close(HANDLE handle) { FindCloseChangeNotification(handle); }
};

template <class Traits>
class BasicScopedHandle {
public:
    BasicScopedHandle() = default;
    explicit BasicScopedHandle(HANDLE handle) : handle_(handle) {}
    ~BasicScopedHandle() { reset(); }

    BasicScopedHandle(BasicScopedHandle&& other) noexcept : handle_(other.release()) {}
    BasicScopedHandle& operator=(BasicScopedHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    BasicScopedHandle(const BasicScopedHandle&) = delete;
    BasicScopedHandle& operator=(const BasicScopedHandle&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return Traits::Owns(handle_); }

    // Closes what it holds and takes `handle`.
    void reset(HANDLE handle = nullptr) {
        const HANDLE old = handle_;
        handle_ = handle;
        if (!Traits::Owns(old)) return;
        const DWORD lastError = GetLastError();
        Traits::Close(old);
        SetLastError(lastError);
    }

    // Gives the handle up without closing it.
    HANDLE release() {
        const HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }

    // For calls that answer a handle through a pointer: closes what it
    // holds and hands out its slot.
    HANDLE* receive() {
        reset();
        return &handle_;
    }

private:
    HANDLE handle_ = nullptr;
};

using ScopedHandle = BasicScopedHandle<KernelHandleTraits>;
using ScopedFindHandle = BasicScopedHandle<FindHandleTraits>;
using ScopedChangeHandle = BasicScopedHandle<ChangeNotificationTraits>;

}  // namespace Windows
