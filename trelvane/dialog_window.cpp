/*
 * Holds the single window shared by the About and licence dialogs. register_class must run before
 * create_window, which refuses while a window exists. window_ is cleared by close() or by
 * WM_NCDESTROY.
 */
#include "trelvane/dialog_window.h"

#include "trelvane/window_class.h"

namespace trelvane {

dialog_window::dialog_window(HINSTANCE instance, const layout& layout) : instance_(instance), layout_(layout) {}

bool dialog_window::close() {
    // window_ is kept when DestroyWindow fails, so a later close can retry.
    if (!window_ || !DestroyWindow(window_)) return false;
    window_ = nullptr;
    return true;
}

void dialog_window::register_class(WNDPROC procedure) {
    // Every dialog gets the same background colour.
    registered_ = register_window_class(instance_, layout_.class_name, procedure, RGB(0xE1, 0xE1, 0xE1));
}

bool dialog_window::create_window(void* object) {
    if (!registered_ || window_) return false;
    window_ = create_top_level_window(instance_, layout_.class_name, layout_.caption, layout_.size.cx,
                                      layout_.size.cy, object);
    if (!window_) return false;
    ShowWindow(window_, SW_SHOW);
    return true;
}

bool dialog_window::handle_common_message(UINT message, WPARAM wparam) {
    if (message == WM_NCDESTROY) window_ = nullptr;
    const bool closing = message == WM_CLOSE || (message == WM_COMMAND && LOWORD(wparam) == layout_.ok_button);
    // close() destroys the window here; WM_NCDESTROY arrives during it and clears window_ too.
    if (closing) close();
    return closing;
}

}  // namespace trelvane
