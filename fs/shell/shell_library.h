// The shell's libraries, the entry points bound in them, and the
// process-wide shell objects (the allocator, the desktop folder and the
// shell folder's root), made at the root's first use and released at exit.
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

// Releases the shell folder's root and the objects it stands on (at exit);
// the next shell_root_dir makes them again.  The entry points stay bound.
// Nothing is released while the notification thread outlives its stop.
void release_shell_globals();

// The shell allocator and the desktop folder, null before the root exists.
IMalloc* shell_allocator();
IShellFolder* shell_desktop_folder();
// Frees memory that the shell allocated (lists, texts); null does nothing.
void free_shell_memory(void* block);
// The deleter of an owner of such memory.
struct shell_memory_free {
    void operator()(void* block) const { free_shell_memory(block); }
};
// The shfolder library, null before the root's first use or without one.
HMODULE shfolder_library();
