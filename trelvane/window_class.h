// What the tool's three top-level windows have in common.
#pragma once

#include "platform/win32.h"

namespace trelvane {

// Registers a class with the tool's icon, the arrow cursor and a solid
// background.  True also when this process registered it before (the
// dialogs are made again in tests; their procedures are the same).
bool register_window_class(HINSTANCE instance, const char* name, WNDPROC procedure, COLORREF background);

// A captioned window with a system menu and a minimise box, neither resizable
// nor maximisable, at the default position; `object` handles its messages.
HWND create_top_level_window(HINSTANCE instance, const char* class_name, const char* caption, int width, int height,
                             void* object);

HWND create_child_window(HWND parent, const char* class_name, const char* text, DWORD style, DWORD extended_style,
                         RECT bounds, int id);

// The button row sits 35 pixels above the client area's bottom edge.
RECT button_bounds(int x, int width, int client_height);

SIZE client_size(HWND window);

// The answer to WM_CTLCOLORBTN / WM_CTLCOLORSTATIC for controls drawn over the
// window's own background.
LRESULT transparent_colours(WPARAM device_context);

// Routes a window's messages to the object given as its creation parameter,
// kept in the user-data slot.  Messages sent before WM_NCCREATE go to the
// default procedure.
template <class Window>
LRESULT CALLBACK object_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* object = reinterpret_cast<Window*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!object) return DefWindowProcA(window, message, wparam, lparam);
    return object->handle_message(window, message, wparam, lparam);
}

}  // namespace trelvane
