#include "trelvane/license_dialog.h"

#include <vector>

#include "trelvane/entry_points.h"
#include "trelvane/resource_ids.h"
#include "trelvane/window_class.h"

namespace trelvane {

namespace {

constexpr char kClassName[] = "trelvane_licensedlg";
constexpr int kOkButton = 305;

// The tool runs elevated: its rich-edit library must come from the system
// folder, never from a search that starts in the program's or current folder.
HMODULE load_system_library(const char* name) {
    std::vector<char> folder(MAX_PATH);
    for (;;) {
        const UINT length = GetSystemDirectoryA(folder.data(), static_cast<UINT>(folder.size()));
        if (length == 0) return nullptr;
        if (length < folder.size()) {
            const std::string path = std::string(folder.data(), length) + "\\" + name;
            return LoadLibraryA(path.c_str());
        }
        folder.resize(length);  // the size the path needs, its NUL included
    }
}

}  // namespace

std::string load_agreement_text(HMODULE module) {
    const HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(TRELVANE_EULA), "EULA");
    const HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) {
        system_calls().message_box(nullptr, "Error loading EULA", "Error", MB_ICONWARNING | MB_OK);
        return std::string();
    }
    // The resource carries no terminator we could rely on; the copy has one.
    return std::string(static_cast<const char*>(bytes), SizeofResource(module, resource));
}

license_dialog::license_dialog(HINSTANCE instance)
    : dialog_window(instance, {kClassName, "End User License Agreement", {400, 500}, kOkButton}) {
    register_class(object_window_proc<license_dialog>);
    if (is_registered()) rich_edit_library_ = load_system_library("Riched20.dll");
}

license_dialog::~license_dialog() {
    close();
    if (rich_edit_library_) FreeLibrary(rich_edit_library_);
}

LRESULT license_dialog::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (handle_common_message(message, wparam)) return 0;
    if (message == WM_CREATE) create_controls(window);
    if (message == WM_NCDESTROY) text_ = ok_button_ = nullptr;
    return DefWindowProcA(window, message, wparam, lparam);
}

void license_dialog::create_controls(HWND window) {
    const SIZE client = client_size(window);
    text_ = create_child_window(window, "RichEdit20A", "", WS_VSCROLL | ES_READONLY | ES_MULTILINE, WS_EX_CLIENTEDGE,
                                RECT{10, 10, client.cx - 10, client.cy - 50}, 0);
    ok_button_ =
        create_child_window(window, "button", "OK", 0, 0, button_bounds(client.cx - 100, 80, client.cy), kOkButton);
    load_text();
}

void license_dialog::load_text() {
    // A rich-edit control takes text that starts with "{\rtf" as RTF.
    const std::string agreement = load_agreement_text(instance());
    SetWindowTextA(text_, agreement.c_str());
}

}  // namespace trelvane
