/*
 * Starts the tool. It registers, creates and shows the main window, then builds its drive list.
 * The list goes to fill_drive_list with an empty drive_table, then gains rows for drives that
 * answer IDENTIFY, and the message loop runs until quit.
 */
#include "platform/win32.h"
#include "trelvane/about_dialog.h"
#include "trelvane/drive_list.h"
#include "trelvane/drive_table.h"
#include "trelvane/identify_reader.h"
#include "trelvane/main_window.h"

namespace {

// Made before WinMain runs, so that both dialog classes are registered first.
trelvane::about_dialog about(GetModuleHandleA(nullptr));

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Any failure to set up ends the program silently.
    if (!trelvane::main_window::register_class(instance)) return 0;
    trelvane::main_window window(about);
    if (!window.create(instance)) return 0;

    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    // The list-view class must be initialised before create_drive_list creates one.
    InitCommonControlsEx(&controls);
    const HWND list = window.create_drive_list();
    trelvane::drive_table drives;
    trelvane::fill_drive_list(list, drives);
    trelvane::identify_reader().query_drives(list);

    trelvane::run_message_loop();
    return 0;
}
