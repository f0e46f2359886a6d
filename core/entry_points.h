// The optional Win32 entry points of the API layer.
//
// Looked up once at start-up (InitOrder::EntryPoints), by name, in system
// libraries that the program already has loaded; a function or library that
// is absent leaves its pointer null.  The table is a plain object so that a
// test can replace a pointer.
#pragma once

#include "platform/win32.h"

namespace Windows {

struct OptionalEntryPoints {
    DWORD_PTR(WINAPI* SHGetFileInfoW)(LPCWSTR, DWORD, SHFILEINFOW*, UINT, UINT);
    BOOL(WINAPI* SHGetPathFromIDListW)(LPCITEMIDLIST, LPWSTR);
    BOOL(WINAPI* Shell_NotifyIconW)(DWORD, PNOTIFYICONDATAW);
    BOOL(WINAPI* VerQueryValueW)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    DWORD(WINAPI* GetFileVersionInfoSizeW)(LPCWSTR, LPDWORD);
    BOOL(WINAPI* GetFileVersionInfoW)(LPCWSTR, DWORD, DWORD, LPVOID);
    BOOL(WINAPI* Process32FirstW)(HANDLE, LPPROCESSENTRY32W);
    BOOL(WINAPI* Process32NextW)(HANDLE, LPPROCESSENTRY32W);
    BOOL(WINAPI* Module32FirstW)(HANDLE, LPMODULEENTRY32W);
    BOOL(WINAPI* Process32First)(HANDLE, LPPROCESSENTRY32);
    BOOL(WINAPI* Process32Next)(HANDLE, LPPROCESSENTRY32);
    BOOL(WINAPI* Module32First)(HANDLE, LPMODULEENTRY32);
    BOOL(WINAPI* CredWriteW)(PCREDENTIALW, DWORD);
    BOOL(WINAPI* CredReadW)(LPCWSTR, DWORD, DWORD, PCREDENTIALW*);
    BOOL(WINAPI* CredDeleteW)(LPCWSTR, DWORD, DWORD);
    VOID(WINAPI* CredFree)(PVOID);
    BOOL(WINAPI* CredEnumerateW)(LPCWSTR, DWORD, DWORD*, PCREDENTIALW**);
    BOOL(WINAPI* CredMarshalCredentialW)(CRED_MARSHAL_TYPE, PVOID, LPWSTR*);
    BOOL(WINAPI* CredUnmarshalCredentialW)(LPCWSTR, PCRED_MARSHAL_TYPE, PVOID*);
    LONG(WINAPI* RegDeleteKeyExW)(HKEY, LPCWSTR, REGSAM, DWORD);
    BOOL(WINAPI* Wow64DisableWow64FsRedirection)(PVOID*);
    BOOL(WINAPI* Wow64RevertWow64FsRedirection)(PVOID);
    VOID(WINAPI* GetNativeSystemInfo)(LPSYSTEM_INFO);
};

extern OptionalEntryPoints EntryPoints;

// The exported function of a library the process has loaded, or null; a
// library that is not loaded is never searched (nor loaded).
FARPROC LookupLoadedEntryPoint(const char* library, const char* function);

// Fills every pointer of the table, in the order of its members.
void LookupOptionalEntryPoints(OptionalEntryPoints& table);

}  // namespace Windows
