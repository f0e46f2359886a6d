#include "core/api/entry_points.h"

#include <string>

namespace Windows {

OptionalEntryPoints EntryPoints;  // null until looked up at start-up

FARPROC LookupLoadedEntryPoint(const char* library, const char* function) {
    // GetProcAddress of a null module would search the program itself.
    const HMODULE module = GetModuleHandleA(library);
    return module ? GetProcAddress(module, function) : nullptr;
}

// A bare name would let the loader take a library of that name from the
// program's folder or the current one: only the system folder's copy is
// loaded, and it stays loaded for the life of the process.
HMODULE LoadSystemLibrary(const char* library) {
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    std::string path(folder, length);
    path.append("\\").append(library).append(".dll");
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

FARPROC LookupSystemEntryPoint(const char* library, const char* function) {
    const HMODULE module = LoadSystemLibrary(library);
    return module ? GetProcAddress(module, function) : nullptr;
}

namespace {

// A library that is not loaded is never searched (nor loaded).
template <typename Function>
void Lookup(Function& slot, const char* library, const char* function) {
    BindEntryPoint(slot, GetModuleHandleA(library), function);
}

template <typename Function>
void LookupInSystemFolder(Function& slot, const char* library, const char* function) {
    BindEntryPoint(slot, LoadSystemLibrary(library), function);
}

}  // namespace

void LookupOptionalEntryPoints(OptionalEntryPoints& table) {
    Lookup(table.SHGetFileInfoW, "shell32", "SHGetFileInfoW");
    Lookup(table.SHGetPathFromIDListW, "shell32", "SHGetPathFromIDListW");
    Lookup(table.Shell_NotifyIconW, "shell32", "Shell_NotifyIconW");
    // The program does not import the version library.
    LookupInSystemFolder(table.VerQueryValueW, "version", "VerQueryValueW");
    LookupInSystemFolder(table.GetFileVersionInfoSizeW, "version", "GetFileVersionInfoSizeW");
    LookupInSystemFolder(table.GetFileVersionInfoW, "version", "GetFileVersionInfoW");
    Lookup(table.Process32FirstW, "kernel32", "Process32FirstW");
    Lookup(table.Process32NextW, "kernel32", "Process32NextW");
    Lookup(table.Module32FirstW, "kernel32", "Module32FirstW");
    Lookup(table.Process32First, "kernel32", "Process32First");
    Lookup(table.Process32Next, "kernel32", "Process32Next");
    Lookup(table.Module32First, "kernel32", "Module32First");
    Lookup(table.CredWriteW, "advapi32", "CredWriteW");
    Lookup(table.CredReadW, "advapi32", "CredReadW");
    Lookup(table.CredDeleteW, "advapi32", "CredDeleteW");
    Lookup(table.CredFree, "advapi32", "CredFree");
    Lookup(table.CredEnumerateW, "advapi32", "CredEnumerateW");
    Lookup(table.CredMarshalCredentialW, "advapi32", "CredMarshalCredentialW");
    Lookup(table.CredUnmarshalCredentialW, "advapi32", "CredUnmarshalCredentialW");
    Lookup(table.RegDeleteKeyExW, "advapi32", "RegDeleteKeyExW");
    Lookup(table.Wow64DisableWow64FsRedirection, "kernel32", "Wow64DisableWow64FsRedirection");
    Lookup(table.Wow64RevertWow64FsRedirection, "kernel32", "Wow64RevertWow64FsRedirection");
    Lookup(table.GetNativeSystemInfo, "kernel32", "GetNativeSystemInfo");
}

}  // namespace Windows
