// The system calls that reach the drives, size the registry walk's buffers,
// start another program or wait for the user.  They go through this table so
// that tests can feed IDENTIFY data and key sizes and keep message boxes,
// menus and the browser from appearing.
#pragma once

#include "platform/win32.h"

namespace trelvane {

struct entry_points {
    decltype(&CreateFileA) open_device;
    decltype(&DeviceIoControl) device_control;
    decltype(&CloseHandle) close_device;
    decltype(&ShellExecuteExA) shell_execute;
    decltype(&MessageBoxA) message_box;
    decltype(&TrackPopupMenu) track_popup_menu;
    decltype(&RegQueryInfoKeyA) query_key_info;
};

// The table in use; it holds the system's functions until a test swaps them.
entry_points& system_calls();

}  // namespace trelvane
