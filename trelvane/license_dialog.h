// The licence window: the end-user licence agreement, an RTF resource shown
// in a read-only rich-edit control.
#pragma once

#include <string>

#include "platform/win32.h"
#include "trelvane/dialog_window.h"

namespace trelvane {

// The agreement stored in `module` as resource 202 of type "EULA", ending in
// a NUL of ours.  When it is missing an error box is shown and the text is
// empty.
std::string load_agreement_text(HMODULE module);

class license_dialog : public dialog_window {
public:
    // Registers the window class and then loads the rich-edit library.
    explicit license_dialog(HINSTANCE instance);
    ~license_dialog();

    // False when the class is not registered or the window is already open
    // (an open licence window is not shown again).
    bool open() { return create_window(this); }

    HWND text_control() const { return text_; }
    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    void create_controls(HWND window);
    void load_text();

    HMODULE rich_edit_library_ = nullptr;
    HWND text_ = nullptr;
    HWND ok_button_ = nullptr;
};

}  // namespace trelvane
