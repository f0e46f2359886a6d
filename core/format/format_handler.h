// The hidden window that notices the user's settings changes so that the
// locale number options are read again.
#pragma once

#include "core/format/locale_options.h"
#include "core/objects/object.h"
#include "platform/win32.h"

namespace Processor {

// The process's one locale-change control: a top-level window of class
// "KelvaneFormatHandler" that is never shown.  It is made at the first use of
// the locale options (or of Window()), on the thread that uses them, which
// then receives WM_SETTINGCHANGE: until then no setting has been read, and a
// process that never formats by the locale makes no window (under Wine a
// first window starts the desktop process).
class LcidControl : public ProtectedObject {
public:
    static constexpr const char* WindowClass = "KelvaneFormatHandler";

    LcidControl();
    ~LcidControl() override;

    static LcidControl& Instance();

    // The options singleton, read again first when a WM_SETTINGCHANGE waits
    // in the window's queue.  Throws Processor::Error without a singleton.
    RefPointer<NumberFormatWinOptions> GetOptions();

    // The window, made on the first call; null when it could not be made.
    HWND Window();

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    bool windowMade_ = false;
};

}  // namespace Processor
