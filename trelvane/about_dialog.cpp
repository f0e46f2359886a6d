/*
 * Builds and runs the About window on top of dialog_window, which owns the single window handle
 * and closes it on OK or the close box. The constructor registers the class, open() creates the
 * window, and WM_CREATE builds the child controls, banner bitmap and fonts. These graphics live in
 * members until WM_NCDESTROY frees them. The License button forwards to the owned license_dialog.
 */
#include "trelvane/about_dialog.h"

#include "trelvane/resource_ids.h"
#include "trelvane/window_class.h"

namespace trelvane {

namespace {

constexpr char kClassName[] = "trelvane_aboutdlg";
constexpr int kOkButton = 101;
constexpr int kLicenseButton = 102;

constexpr char kNotice[] =
    "Back up your data before updating any drive's firmware.\r\n"
    "Trelvane only reads drive information; it changes nothing.";

constexpr char kInformation[] =
    "This information is read from the registry.  Velmora drive names may be shown as model "
    "numbers (beginning with WQ) or as family names (like Pellory).  Dorvik drive names may be "
    "shown as model numbers (beginning with WQM) or as family names (Dorvik or Brevatt).  "
    "Drives that are listed in RED have known firmware updates available and should be "
    "checked.";

// Only the height is chosen; every other field is zero, so the system picks width, weight and the
// rest.
HFONT arial(int height) { return CreateFontA(height, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial"); }

void set_font(HWND control, HFONT font) {
    // When font creation failed the control keeps its default font.
    if (font) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

}  // namespace

about_dialog::about_dialog(HINSTANCE instance)
    : dialog_window(instance, {kClassName, "About Trelvane", {442, 300}, kOkButton}), license_(instance) {
    // Runs after license_ is built, so the class is registered only once every member exists.
    register_class(object_window_proc<about_dialog>);
}

// Closing here rather than in the base destructor lets the window's last messages arrive while
// license_ and the graphics handles still exist.
about_dialog::~about_dialog() { close(); }

bool about_dialog::open() {
    // An open window is only shown again, and create_window then refuses it and returns false.
    if (window()) ShowWindow(window(), SW_SHOW);
    return create_window(this);
}

LRESULT about_dialog::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Close requests are answered with 0 and never reach DefWindowProcA; WM_NCDESTROY is not one,
    // so it still falls through to the switch below.
    if (handle_common_message(message, wparam)) return 0;
    switch (message) {
    case WM_CREATE: create_controls(window); break;
    case WM_COMMAND:
        if (LOWORD(wparam) == kLicenseButton) license_.open();
        break;
    // Returned directly so DefWindowProcA does not replace the brush chosen for the static texts.
    case WM_CTLCOLORSTATIC: return transparent_colours(wparam);
    case WM_NCDESTROY:
        // The controls are gone by now, so their font and image can go too.
        release_graphics();
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void about_dialog::create_controls(HWND window) {
    const SIZE client = client_size(window);
    license_button_ =
        create_child_window(window, "Button", "License", 0, 0, button_bounds(20, 80, client.cy), kLicenseButton);
    ok_button_ =
        create_child_window(window, "Button", "OK", 0, 0, button_bounds(client.cx - 100, 80, client.cy), kOkButton);
    notice_ = create_child_window(window, "static", kNotice, 0, WS_EX_TRANSPARENT, RECT{130, 185, 430, 285}, 0);
    information_ =
        create_child_window(window, "static", kInformation, 0, WS_EX_TRANSPARENT, RECT{20, 100, 420, 300}, 0);
    version_ =
        create_child_window(window, "static", "Trelvane v2.0.0", 0, WS_EX_TRANSPARENT, RECT{20, 80, 170, 100}, 0);
    banner_ = create_child_window(window, "static", "", SS_BITMAP | SS_CENTERIMAGE | SS_REALSIZEIMAGE,
                                  WS_EX_TRANSPARENT, RECT{0, 0, 442, 75}, 0);

    // If the bitmap cannot be loaded the banner stays an empty static control.
    banner_bitmap_ = static_cast<HBITMAP>(
        LoadImageA(instance(), MAKEINTRESOURCEA(TRELVANE_BANNER), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    if (banner_bitmap_) SendMessageA(banner_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(banner_bitmap_));
    notice_font_ = arial(16);
    information_font_ = arial(14);
    set_font(notice_, notice_font_);
    set_font(information_, information_font_);
}

void about_dialog::release_graphics() {
    for (HGDIOBJ object : {HGDIOBJ(notice_font_), HGDIOBJ(information_font_), HGDIOBJ(banner_bitmap_)})
        if (object) DeleteObject(object);
    // Nulling the handles makes a second call a no-op.
    notice_font_ = information_font_ = nullptr;
    banner_bitmap_ = nullptr;
}

}  // namespace trelvane
