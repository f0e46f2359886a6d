// The optional Win32 entry points of the API layer.
//
// Looked up once at start-up (InitOrder::EntryPoints), by name, in system
// libraries that the program already has loaded, and in the version library,
// which it loads from the system folder; a function or library that is
// absent leaves its pointer null.  The table is a plain object so that a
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
    // The ANSI structures by their tag names: with UNICODE defined, the
    // LP names mean the wide ones.
    BOOL(WINAPI* Process32First)(HANDLE, tagPROCESSENTRY32*);
    BOOL(WINAPI* Process32Next)(HANDLE, tagPROCESSENTRY32*);
    BOOL(WINAPI* Module32First)(HANDLE, tagMODULEENTRY32*);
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

// The exported function of a system library, loaded when it is not yet by
// its full path in the system folder; null when it cannot be had.
FARPROC LookupSystemEntryPoint(const char* library, const char* function);

// The system folder's copy of a library (named without ".dll"), loaded for
// the life of the process; null when it cannot be had.
HMODULE LoadSystemLibrary(const char* library);

// The function `name` of `module`, null when either is missing:
// GetProcAddress of a null module would search the program itself.
inline FARPROC ExportOf(HMODULE module, const char* name) { return module ? GetProcAddress(module, name) : nullptr; }

// Sets `slot` to a looked-up function, null stays null.  GetProcAddress
// answers a generic function pointer; going through void (*)() keeps the
// cast to the slot's type explicit.
template <class Function>
void SetEntryPoint(Function& slot, FARPROC found) {
    slot = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// Sets `slot` to the function `name` of `module`, null when either is
// missing.
template <class Function>
void BindEntryPoint(Function& slot, HMODULE module, const char* name) {
    SetEntryPoint(slot, ExportOf(module, name));
}

// Fills every pointer of the table, in the order of its members.
void LookupOptionalEntryPoints(OptionalEntryPoints& table);

// Calls an optional entry point; when it is absent, answers the function's
// failure value with ERROR_CALL_NOT_IMPLEMENTED instead of calling null.
template <typename Result, typename Function, typename... Arguments>
Result CallOptional(Function* entry, Result failure, Arguments... arguments) {
    if (!entry) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return failure;
    }
    return entry(arguments...);
}

}  // namespace Windows
