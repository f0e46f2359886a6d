// The shell's libraries and the entry points bound in them.
#pragma once

#include "platform/win32.h"

// The shell and COM functions that the shell folder calls, bound at the
// shell root's first use.  The shell ones are optional (null when absent);
// the COM ones are required for the root to exist.  A plain table so a test
// can replace an entry.
struct shell_entry_points {
    BOOL(WINAPI* SHGetPathFromIDListW)(PCIDLIST_ABSOLUTE, LPWSTR);
    // The fallback where the wide form is missing; always there.
    decltype(&::SHGetPathFromIDListA) SHGetPathFromIDListA;
    BOOL(WINAPI* ILIsEqual)(PCIDLIST_ABSOLUTE, PCIDLIST_ABSOLUTE);
    ULONG(WINAPI* SHChangeNotifyRegister)(HWND, int, LONG, UINT, int, const SHChangeNotifyEntry*);
    BOOL(WINAPI* SHChangeNotifyDeregister)(ULONG);
    HANDLE(WINAPI* SHChangeNotification_Lock)(HANDLE, DWORD, PIDLIST_ABSOLUTE**, LONG*);
    BOOL(WINAPI* SHChangeNotification_Unlock)(HANDLE);
    HRESULT(WINAPI* SHGetFolderPathW)(HWND, int, HANDLE, DWORD, LPWSTR);

    HRESULT(WINAPI* OleInitialize)(LPVOID);
    void(WINAPI* OleUninitialize)();
    HRESULT(WINAPI* CoInitialize)(LPVOID);
    void(WINAPI* CoUninitialize)();
    HRESULT(WINAPI* CoCreateInstance)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
    HRESULT(WINAPI* VariantChangeType)(VARIANTARG*, const VARIANTARG*, USHORT, VARTYPE);
    HRESULT(WINAPI* VariantClear)(VARIANTARG*);
};
extern shell_entry_points shell_calls;

// Loads the libraries and fills shell_calls; the shell objects run it once,
// under their lock, before they are first made (fs/shell/shell_globals.h).
void bind_shell_entry_points();

// The shfolder library, null before the root's first use or without one.
HMODULE shfolder_library();
