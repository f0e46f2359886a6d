#include "fs/shell/shell_library.h"

#include "core/api/entry_points.h"

using Windows::BindEntryPoint;
using Windows::LoadSystemLibrary;

shell_entry_points shell_calls;

namespace {

// Null until the entry points are bound, and where the system has none.
HMODULE shfolder = nullptr;

template <class Function>
void bind_ordinal(Function& slot, HMODULE module, WORD ordinal) {
    BindEntryPoint(slot, module, MAKEINTRESOURCEA(ordinal));
}

}  // namespace

void bind_shell_entry_points() {
    shfolder = LoadSystemLibrary("shfolder");
    const HMODULE shell32 = GetModuleHandleA("shell32");
    BindEntryPoint(shell_calls.SHGetPathFromIDListW, shell32, "SHGetPathFromIDListW");
    shell_calls.SHGetPathFromIDListA = &::SHGetPathFromIDListA;
    bind_ordinal(shell_calls.ILIsEqual, shell32, 21);
    bind_ordinal(shell_calls.SHChangeNotifyRegister, shell32, 2);
    bind_ordinal(shell_calls.SHChangeNotifyDeregister, shell32, 4);
    BindEntryPoint(shell_calls.SHChangeNotification_Lock, shell32, "SHChangeNotification_Lock");
    BindEntryPoint(shell_calls.SHChangeNotification_Unlock, shell32, "SHChangeNotification_Unlock");
    BindEntryPoint(shell_calls.SHGetFolderPathW, shfolder, "SHGetFolderPathW");

    const HMODULE ole32 = LoadSystemLibrary("ole32");
    BindEntryPoint(shell_calls.OleInitialize, ole32, "OleInitialize");
    BindEntryPoint(shell_calls.OleUninitialize, ole32, "OleUninitialize");
    BindEntryPoint(shell_calls.CoInitialize, ole32, "CoInitialize");
    BindEntryPoint(shell_calls.CoUninitialize, ole32, "CoUninitialize");
    BindEntryPoint(shell_calls.CoCreateInstance, ole32, "CoCreateInstance");
    const HMODULE oleaut32 = LoadSystemLibrary("oleaut32");
    BindEntryPoint(shell_calls.VariantChangeType, oleaut32, "VariantChangeType");
    BindEntryPoint(shell_calls.VariantClear, oleaut32, "VariantClear");
}

HMODULE shfolder_library() { return shfolder; }
