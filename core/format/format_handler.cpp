#include "core/format/format_handler.h"

#include "core/base/error.h"
#include "core/base/init_order.h"
#include "core/objects/singleton.h"

namespace Processor {
namespace {

LcidControl theControl INIT_STAGE(InitOrder::FormatHandlerWindow);

RefPointer<NumberFormatWinOptions> OptionsInstance() {
    RefPointer<NumberFormatWinOptions> options = Singleton<NumberFormatWinOptions>::Instance();
    if (!options) ThrowNullReference();
    return options;
}

}  // namespace

LcidControl& LcidControl::Instance() { return theControl; }

LcidControl::LcidControl() = default;

HWND LcidControl::Window() {
    ObjectLock lock(*this);
    if (windowMade_) return window_;
    windowMade_ = true;
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA existing;
    if (!GetClassInfoA(instance, WindowClass, &existing)) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &WindowProcedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = WindowClass;
        RegisterClassA(&windowClass);
    }
    window_ = CreateWindowExA(0, WindowClass, nullptr, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (window_) SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return window_;
}

LcidControl::~LcidControl() {
    if (!windowMade_) return;
    if (window_) DestroyWindow(window_);
    UnregisterClassA(WindowClass, GetModuleHandleA(nullptr));
}

// Peeking dispatches the WM_SETTINGCHANGE that other threads send to the
// window (its procedure reloads); one that was posted is taken here.  Only
// that message is taken: the thread's other messages stay queued.
RefPointer<NumberFormatWinOptions> LcidControl::GetOptions() {
    ObjectLock lock(*this);
    RefPointer<NumberFormatWinOptions> options = OptionsInstance();
    MSG message;
    if (Window() && PeekMessageW(&message, window_, WM_SETTINGCHANGE, WM_SETTINGCHANGE, PM_REMOVE)) {
        options->Reload();
    }
    return options;
}

// Nothing may leave a window procedure: the system's caller cannot unwind.
LRESULT CALLBACK LcidControl::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTINGCHANGE) {
        try {
            OptionsInstance()->Reload();
        } catch (...) {
            // The settings stay as last read.
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace Processor
