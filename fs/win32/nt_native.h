// The system entry points that the file-system library reaches through a
// table instead of direct imports: the ones that older systems lack (looked
// up by name in the already loaded system libraries, null when absent), the
// device control whose file-system requests (reparse points, retrieval
// pointers) not every system implements, and a few that every system has but
// that describe the machine (drive kinds, volumes, the system's folders,
// WOW64).  Tests replace entries to exercise our side of those calls and to
// stand in for machines and volumes that the test system cannot offer.
#pragma once

#include <string>

#include "core/base/scoped_handle.h"
#include "platform/win32.h"

struct nt_entry_points {
    // ntdll
    decltype(&::NtCreateFile) nt_create_file;
    decltype(&::NtSetInformationFile) nt_set_information_file;
    decltype(&::NtClose) nt_close;
    decltype(&::NtFsControlFile) nt_fs_control_file;
    decltype(&::NtQueryVolumeInformationFile) nt_query_volume_information_file;
    decltype(&::RtlNtStatusToDosError) rtl_nt_status_to_dos_error;
    // kernel32
    BOOL(WINAPI* create_hard_link)(LPCWSTR new_name, LPCWSTR existing, LPSECURITY_ATTRIBUTES);
    decltype(&::DeviceIoControl) device_io_control;
    BOOL(WINAPI* get_volume_path_name)(LPCWSTR path, LPWSTR root, DWORD units);
    BOOL(WINAPI* get_disk_free_space_ex)
    (LPCWSTR path, PULARGE_INTEGER available, PULARGE_INTEGER total, PULARGE_INTEGER total_free);
    DWORD(WINAPI* get_final_path_name_by_handle)(HANDLE file, LPWSTR path, DWORD units, DWORD flags);
    // Looked up too: not every system of the 9x family has it.
    decltype(&::QueryDosDeviceW) query_dos_device;
    // Absent before XP SP2 and on the 9x family: no WOW64 there.
    decltype(&::IsWow64Process) is_wow64_process;
    // Absent on the 9x family and NT 4; on a terminal server it answers the
    // machine's Windows folder where GetWindowsDirectoryW may answer the
    // user's own.
    decltype(&::GetSystemWindowsDirectoryW) get_system_windows_directory;
    // Always present; in the table so that tests can stand in for volumes
    // that the test system cannot offer (mount points, roots elsewhere), for
    // a program path longer than it can start a program from and for a
    // system folder of their own.
    decltype(&::GetDriveTypeW) get_drive_type;
    decltype(&::GetVolumeInformationW) get_volume_information;
    decltype(&::GetDiskFreeSpaceW) get_disk_free_space;
    decltype(&::GetModuleFileNameW) get_module_file_name;
    decltype(&::GetSystemDirectoryW) get_system_directory;
    // advapi32
    BOOL(WINAPI* encrypt_file)(LPCWSTR path);
    BOOL(WINAPI* decrypt_file)(LPCWSTR path, DWORD reserved);
};

// The process-wide table, looked up once at its first use.
nt_entry_points& nt_entry();

// The path of what an open handle names, as the system resolved it, every
// link on the way followed, in the volume form that `flags` asks for
// (GetFinalPathNameByHandleW's): by default the long form ("\\?\C:\...",
// "\\?\UNC\server\share\..."), VOLUME_NAME_NT the device's
// ("\Device\HarddiskVolume1\..."), VOLUME_NAME_NONE the path on the volume
// ("\..."). False, with the system's error for GetLastError, when the call
// fails, the path is longer than the system knows or the system has no such
// call.  Throws std::bad_alloc when its buffer cannot grow.
bool final_path_of_handle(HANDLE handle, std::wstring& path, DWORD flags = 0);

// The object attributes of a native name (\??\C:\..., or a name relative to
// `root`; an empty one names the root's own object), compared without case.
// It refers to `name`, which must outlive it.
class native_object_name {
public:
    explicit native_object_name(const std::wstring& name, HANDLE root = nullptr,
                                PSECURITY_DESCRIPTOR descriptor = nullptr);
    native_object_name(const native_object_name&) = delete;
    native_object_name& operator=(const native_object_name&) = delete;

    // False for a name longer than a native name can be.
    bool fits() const { return fits_; }
    OBJECT_ATTRIBUTES* attributes() { return &attributes_; }

private:
    UNICODE_STRING text_{};
    OBJECT_ATTRIBUTES attributes_{};
    bool fits_;
};

// A handle from the native create, closed by the native close of the table
// it came from.
struct NativeHandleTraits {
    static bool Owns(HANDLE handle) { return handle != nullptr; }
    static void Close(HANDLE handle) { nt_entry().nt_close(handle); }
};
using scoped_native_handle = Windows::BasicScopedHandle<NativeHandleTraits>;

// Switches the Wow64 file-system redirection off for the calling thread
// while it lives, so that a 32-bit program on a 64-bit system reaches the
// paths it names.  Inactive where the system has no redirection.
class wow64_redirection_guard {
public:
    wow64_redirection_guard();
    ~wow64_redirection_guard();
    wow64_redirection_guard(const wow64_redirection_guard&) = delete;
    wow64_redirection_guard& operator=(const wow64_redirection_guard&) = delete;

private:
    bool active_;
    void* old_value_;
};
