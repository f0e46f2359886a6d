#include "fs/nt/nt_native.h"

namespace {

// GetProcAddress answers a generic function pointer; going through
// void (*)() keeps the cast to the real signature explicit.
template <class Function>
void look_up(Function& slot, HMODULE module, const char* name) {
    slot = module ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)))
                  : nullptr;
}

nt_entry_points bind_entry_points() {
    nt_entry_points table{};
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    look_up(table.nt_create_file, ntdll, "NtCreateFile");
    look_up(table.nt_set_information_file, ntdll, "NtSetInformationFile");
    look_up(table.nt_close, ntdll, "NtClose");
    look_up(table.nt_fs_control_file, ntdll, "NtFsControlFile");
    look_up(table.nt_query_volume_information_file, ntdll, "NtQueryVolumeInformationFile");
    look_up(table.rtl_nt_status_to_dos_error, ntdll, "RtlNtStatusToDosError");
    const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    look_up(table.create_hard_link, kernel32, "CreateHardLinkW");
    table.device_io_control = &::DeviceIoControl;
    look_up(table.get_volume_path_name, kernel32, "GetVolumePathNameW");
    look_up(table.get_disk_free_space_ex, kernel32, "GetDiskFreeSpaceExW");
    look_up(table.get_final_path_name_by_handle, kernel32, "GetFinalPathNameByHandleW");
    table.get_drive_type = &::GetDriveTypeW;
    table.get_volume_information = &::GetVolumeInformationW;
    table.get_disk_free_space = &::GetDiskFreeSpaceW;
    const HMODULE advapi32 = GetModuleHandleA("advapi32.dll");
    look_up(table.encrypt_file, advapi32, "EncryptFileW");
    look_up(table.decrypt_file, advapi32, "DecryptFileW");
    return table;
}

using disable_redirection_fn = BOOL(WINAPI*)(PVOID* old_value);
using revert_redirection_fn = BOOL(WINAPI*)(PVOID old_value);

}  // namespace

nt_entry_points& nt_entry() {
    static nt_entry_points table = bind_entry_points();
    return table;
}

// Looked up each time: the guard is built around single calls and the
// lookup in an already loaded module is cheap.
wow64_redirection_guard::wow64_redirection_guard() : active_(false), old_value_(nullptr) {
    const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    disable_redirection_fn disable;
    revert_redirection_fn revert;
    look_up(disable, kernel32, "Wow64DisableWow64FsRedirection");
    look_up(revert, kernel32, "Wow64RevertWow64FsRedirection");
    // The calls below must not disturb the error of the call that follows.
    const DWORD saved_error = GetLastError();
    active_ = disable && revert && disable(&old_value_);
    SetLastError(saved_error);
}

wow64_redirection_guard::~wow64_redirection_guard() {
    if (!active_) return;
    revert_redirection_fn revert;
    look_up(revert, GetModuleHandleA("kernel32.dll"), "Wow64RevertWow64FsRedirection");
    // The failed call's error is read after the guard ends in some callers.
    const DWORD saved_error = GetLastError();
    if (revert) revert(old_value_);
    SetLastError(saved_error);
}
