// What the About and licence windows share: at most one window at a time,
// made when the dialog is opened and destroyed when it is closed by its OK
// button or its close box.
#pragma once

#include "platform/win32.h"

namespace trelvane {

class dialog_window {
public:
    dialog_window(const dialog_window&) = delete;
    dialog_window& operator=(const dialog_window&) = delete;

    // False when no window was open or it could not be destroyed.
    bool close();
    HWND window() const { return window_; }

protected:
    struct layout {
        const char* class_name;
        const char* caption;
        SIZE size;
        int ok_button;
    };

    dialog_window(HINSTANCE instance, const layout& layout);
    ~dialog_window() = default;  // the dialog closes its window while it is whole

    // Registers the class; the dialog does it once its own parts are set up.
    void register_class(WNDPROC procedure);
    bool is_registered() const { return registered_; }
    HINSTANCE instance() const { return instance_; }

    // Creates and shows the window, `object` handling its messages; false
    // when the class is not registered or the window is open already.
    bool create_window(void* object);

    // The close request and the OK button close the window: true when
    // `message` was one of them (answered 0).  WM_NCDESTROY forgets the
    // window, however it went.
    bool handle_common_message(UINT message, WPARAM wparam);

private:
    HINSTANCE instance_;
    layout layout_;
    bool registered_ = false;
    HWND window_ = nullptr;
};

}  // namespace trelvane
