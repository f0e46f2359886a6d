/*
 * Builds one process-wide table of system entry points and offers helpers that use it. Entry
 * points that may be absent are bound by name from ntdll, kernel32 and advapi32. The rest are
 * taken by address. The table is built on the first call to nt_entry and then shared, so an entry
 * a caller replaces stays replaced for every later caller. final_path_of_handle grows a buffer
 * until the resolved path fits. native_object_name packs a name into the attributes the native
 * create takes. wow64_redirection_guard switches redirection off for its lifetime and keeps the
 * caller's last error intact.
 */
#include "fs/win32/nt_native.h"

#include <algorithm>

#include "core/api/entry_points.h"

namespace {

nt_entry_points bind_entry_points() {
    // The empty braces start every pointer null. The entries assigned by address (DeviceIoControl,
    // GetDriveTypeW and the others) are never null.
    nt_entry_points table{};
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    Windows::BindEntryPoint(table.nt_create_file, ntdll, "NtCreateFile");
    Windows::BindEntryPoint(table.nt_set_information_file, ntdll, "NtSetInformationFile");
    Windows::BindEntryPoint(table.nt_close, ntdll, "NtClose");
    Windows::BindEntryPoint(table.nt_fs_control_file, ntdll, "NtFsControlFile");
    Windows::BindEntryPoint(table.nt_query_volume_information_file, ntdll, "NtQueryVolumeInformationFile");
    Windows::BindEntryPoint(table.rtl_nt_status_to_dos_error, ntdll, "RtlNtStatusToDosError");
    const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    Windows::BindEntryPoint(table.create_hard_link, kernel32, "CreateHardLinkW");
    table.device_io_control = &::DeviceIoControl;
    Windows::BindEntryPoint(table.get_volume_path_name, kernel32, "GetVolumePathNameW");
    Windows::BindEntryPoint(table.get_disk_free_space_ex, kernel32, "GetDiskFreeSpaceExW");
    Windows::BindEntryPoint(table.get_final_path_name_by_handle, kernel32, "GetFinalPathNameByHandleW");
    Windows::BindEntryPoint(table.query_dos_device, kernel32, "QueryDosDeviceW");
    Windows::BindEntryPoint(table.is_wow64_process, kernel32, "IsWow64Process");
    Windows::BindEntryPoint(table.get_system_windows_directory, kernel32, "GetSystemWindowsDirectoryW");
    table.get_drive_type = &::GetDriveTypeW;
    table.get_volume_information = &::GetVolumeInformationW;
    table.get_disk_free_space = &::GetDiskFreeSpaceW;
    table.get_module_file_name = &::GetModuleFileNameW;
    table.get_system_directory = &::GetSystemDirectoryW;
    const HMODULE advapi32 = GetModuleHandleA("advapi32.dll");
    Windows::BindEntryPoint(table.encrypt_file, advapi32, "EncryptFileW");
    Windows::BindEntryPoint(table.decrypt_file, advapi32, "DecryptFileW");
    return table;
}

// The longest path the system knows, with its terminating NUL.
constexpr DWORD kLongestPathUnits = 0x8000;

using disable_redirection_fn = BOOL(WINAPI*)(PVOID* old_value);
using revert_redirection_fn = BOOL(WINAPI*)(PVOID old_value);

}  // namespace

nt_entry_points& nt_entry() {
    // A function-local static is built once, on the first call. Every caller gets the same object
    // by reference, so a test that overwrites an entry changes it for all later calls.
    static nt_entry_points table = bind_entry_points();
    return table;
}

bool final_path_of_handle(HANDLE handle, std::wstring& path, DWORD flags) {
    const auto query = nt_entry().get_final_path_name_by_handle;
    if (!query) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    // Starts at MAX_PATH units, so most paths take a single call.
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = query(handle, &text[0], static_cast<DWORD>(text.size()), flags);
        // Zero means the call failed, and its error is left for GetLastError.
        if (length == 0) return false;
        // On success the answer counts units without the NUL, so it is strictly below the buffer
        // size. An answer at or above the size means the buffer was too small.
        if (length < text.size()) {
            text.resize(length);
            path = std::move(text);
            return true;
        }
        // Too small: the answer is the room needed, its NUL counted.  Some
        // systems answer the room given instead; that grows it as well.
        if (text.size() >= kLongestPathUnits) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        // With 260 units and an answer of 300, the size becomes max(300, 520) = 520. Repeated
        // doubling from 260 reaches 33280, which is clamped to 32768, and the check above then
        // gives up.
        text.resize(std::min<size_t>(std::max<size_t>(length, text.size() * 2), kLongestPathUnits));
    }
}

native_object_name::native_object_name(const std::wstring& name, HANDLE root, PSECURITY_DESCRIPTOR descriptor)
    : fits_(name.size() * sizeof(wchar_t) <= 0xFFFE) {
    // A name that does not fit leaves the attributes zeroed, so callers must check fits() before
    // using attributes().
    if (!fits_) return;
    text_.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text_.MaximumLength = text_.Length;
    // Buffer points into the caller's string rather than a copy. Length bounds the text, so no NUL
    // is needed.
    text_.Buffer = const_cast<wchar_t*>(name.c_str());
    attributes_.Length = sizeof attributes_;
    attributes_.RootDirectory = root;
    attributes_.ObjectName = &text_;
    attributes_.Attributes = OBJ_CASE_INSENSITIVE;
    attributes_.SecurityDescriptor = descriptor;
}

// Looked up each time: the guard is built around single calls and the
// lookup in an already loaded module is cheap.
wow64_redirection_guard::wow64_redirection_guard() : active_(false), old_value_(nullptr) {
    const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    disable_redirection_fn disable;
    revert_redirection_fn revert;
    Windows::BindEntryPoint(disable, kernel32, "Wow64DisableWow64FsRedirection");
    Windows::BindEntryPoint(revert, kernel32, "Wow64RevertWow64FsRedirection");
    // The calls below must not disturb the error of the call that follows.
    const DWORD saved_error = GetLastError();
    // The guard is active only when both functions exist and the disable call succeeds. The
    // destructor reverts only in that case, passing the value saved here.
    active_ = disable && revert && disable(&old_value_);
    SetLastError(saved_error);
}

wow64_redirection_guard::~wow64_redirection_guard() {
    if (!active_) return;
    revert_redirection_fn revert;
    // The guard keeps only the flag and the saved value, so revert is looked up again here.
    Windows::BindEntryPoint(revert, GetModuleHandleA("kernel32.dll"), "Wow64RevertWow64FsRedirection");
    // The failed call's error is read after the guard ends in some callers.
    const DWORD saved_error = GetLastError();
    if (revert) revert(old_value_);
    SetLastError(saved_error);
}
