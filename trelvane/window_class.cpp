/*
 * Keeps the Win32 steps shared by the tool's windows together. These are class registration with
 * the tool's icon, arrow cursor and a solid background brush, creation of top-level and child
 * windows, and placement of buttons in a row near the client bottom. It also answers the colour
 * messages for controls drawn transparently.
 */
#include "trelvane/window_class.h"

#include "trelvane/resource_ids.h"

namespace trelvane {

namespace {

HICON tool_icon(HINSTANCE instance, int metric_x, int metric_y) {
    // Shared icons belong to the system; they are never destroyed by us.
    return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(TRELVANE_ICON), IMAGE_ICON,
                                         GetSystemMetrics(metric_x), GetSystemMetrics(metric_y), LR_SHARED));
}

}  // namespace

bool register_window_class(HINSTANCE instance, const char* name, WNDPROC procedure, COLORREF background) {
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hIcon = tool_icon(instance, SM_CXICON, SM_CYICON);
    window_class.hIconSm = tool_icon(instance, SM_CXSMICON, SM_CYSMICON);
    window_class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    // A new brush each call; once the class is registered the system owns it.
    window_class.hbrBackground = CreateSolidBrush(background);
    window_class.lpszClassName = name;
    if (RegisterClassExA(&window_class)) return true;
    // Read before DeleteObject, which could change the last error.
    const bool registered_before = GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    // The system owns the brush only of a class that it registered.
    DeleteObject(window_class.hbrBackground);
    return registered_before;
}

HWND create_top_level_window(HINSTANCE instance, const char* class_name, const char* caption, int width, int height,
                             void* object) {
    return CreateWindowExA(0, class_name, caption, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                           CW_USEDEFAULT, width, height, nullptr, nullptr, instance, object);
}

HWND create_child_window(HWND parent, const char* class_name, const char* text, DWORD style, DWORD extended_style,
                         RECT bounds, int id) {
    // Each child is created with its parent's module instance.
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE));
    return CreateWindowExA(extended_style, class_name, text, WS_CHILD | WS_VISIBLE | style, bounds.left, bounds.top,
                           bounds.right - bounds.left, bounds.bottom - bounds.top, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

RECT button_bounds(int x, int width, int client_height) {
    // With a client height of 161, the button spans 126 to 146, 20 pixels tall.
    return RECT{x, client_height - 35, x + width, client_height - 15};
}

SIZE client_size(HWND window) {
    RECT client = {};
    GetClientRect(window, &client);
    // The client rectangle starts at 0,0, so this is its width and height.
    return SIZE{client.right - client.left, client.bottom - client.top};
}

LRESULT transparent_colours(WPARAM device_context) {
    SetBkMode(reinterpret_cast<HDC>(device_context), TRANSPARENT);
    // The null brush leaves the background unpainted; the handle travels back as the message
    // result.
    return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
}

}  // namespace trelvane
