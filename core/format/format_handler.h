// The hidden window that notices the user's settings changes so that the
// locale number options are read again.
#pragma once

#include "core/format/locale_options.h"
#include "core/objects/object.h"
#include "platform/win32.h"

namespace Processor {

// The process's one locale-change control: a top-level window of class
// "KelvaneFormatHandler" that is never shown, made on the thread that runs
// static initialisation so that this thread receives WM_SETTINGCHANGE.
class LcidControl : public ProtectedObject {
public:
    static constexpr const char* WindowClass = "KelvaneFormatHandler";

    LcidControl();
    ~LcidControl() override;

    static LcidControl& Instance();

    // The options singleton, read again first when a WM_SETTINGCHANGE waits
    // in the window's queue.  Throws Processor::Error without a singleton.
    RefPointer<NumberFormatWinOptions> GetOptions();

    HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
};

}  // namespace Processor
