#include "core/api/entry_points.h"

namespace Windows {

FARPROC LookupLoadedEntryPoint(const char* library, const char* function) {
    // GetProcAddress of a null module would search the program itself.
    const HMODULE module = GetModuleHandleA(library);
    return module ? GetProcAddress(module, function) : nullptr;
}

namespace {

template <typename Function>
void Lookup(Function*& slot, const char* library, const char* function) {
    slot = reinterpret_cast<Function*>(reinterpret_cast<void*>(LookupLoadedEntryPoint(library, function)));
}

}  // namespace

void LookupOptionalEntryPoints(OptionalEntryPoints& table) {
    Lookup(table.SHGetFileInfoW, "shell32", "SHGetFileInfoW");
    Lookup(table.SHGetPathFromIDListW, "shell32", "SHGetPathFromIDListW");
    Lookup(table.Shell_NotifyIconW, "shell32", "Shell_NotifyIconW");
    Lookup(table.VerQueryValueW, "version", "VerQueryValueW");
    Lookup(table.GetFileVersionInfoSizeW, "version", "GetFileVersionInfoSizeW");
    Lookup(table.GetFileVersionInfoW, "version", "GetFileVersionInfoW");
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
