// The About window: banner, version line, information text and a notice,
// with the button that opens the licence window.
#pragma once

#include "platform/win32.h"
#include "trelvane/dialog_window.h"
#include "trelvane/license_dialog.h"

namespace trelvane {

class about_dialog : public dialog_window {
public:
    // Sets up the licence window first, then registers the About class.
    explicit about_dialog(HINSTANCE instance);
    ~about_dialog();

    // Shows an open window again; false unless a new window was made.
    bool open();

    license_dialog& license() { return license_; }
    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    void create_controls(HWND window);
    void release_graphics();

    license_dialog license_;
    HWND license_button_ = nullptr;
    HWND ok_button_ = nullptr;
    HWND notice_ = nullptr;
    HWND information_ = nullptr;
    HWND version_ = nullptr;
    HWND banner_ = nullptr;
    HFONT notice_font_ = nullptr;
    HFONT information_font_ = nullptr;
    HBITMAP banner_bitmap_ = nullptr;
};

}  // namespace trelvane
