#include "core/api/entry_points.h"

#include <cstring>

namespace Windows {

OptionalEntryPoints EntryPoints;  // null until looked up at start-up

FARPROC LookupLoadedEntryPoint(const char* library, const char* function) {
    return ExportOf(GetModuleHandleA(library), function);
}

// A bare name would let the loader take a library of that name from the
// program's folder or the current one: only the system folder's copy is
// loaded, and it stays loaded for the life of the process.  The path is
// made on the stack: the shell binds through here and allocates nothing.
HMODULE LoadSystemLibrary(const char* library) {
    constexpr char kSuffix[] = ".dll";
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    const size_t name_length = std::strlen(library);
    if (length == 0 || length + 1 + name_length + sizeof kSuffix > MAX_PATH) return nullptr;
    path[length] = '\\';
    std::memcpy(path + length + 1, library, name_length);
    std::memcpy(path + length + 1 + name_length, kSuffix, sizeof kSuffix);
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

FARPROC LookupSystemEntryPoint(const char* library, const char* function) {
    return ExportOf(LoadSystemLibrary(library), function);
}

namespace {

template <typename Function>
void Lookup(Function& slot, const char* library, const char* function) {
    SetEntryPoint(slot, LookupLoadedEntryPoint(library, function));
}

template <typename Function>
void LookupInSystemFolder(Function& slot, const char* library, const char* function) {
    SetEntryPoint(slot, LookupSystemEntryPoint(library, function));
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
