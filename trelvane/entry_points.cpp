/*
 * Builds the single process-wide call table, filled with the real system functions on first use.
 */
#include "trelvane/entry_points.h"

namespace trelvane {

entry_points& system_calls() {
    static entry_points calls = {CreateFileA, DeviceIoControl, CloseHandle,     ShellExecuteExA,
                                 MessageBoxA, TrackPopupMenu,  RegQueryInfoKeyA};
    return calls;
}

}  // namespace trelvane
