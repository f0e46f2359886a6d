#include "fs/services/held_folder.h"

#include <cwchar>

#include "fs/nt/winnt_dir.h"
#include "fs/system/process_dirs.h"
#include "fs/win32/nt_native.h"
#include "fs/win32/win32_path.h"

namespace {

constexpr NTSTATUS kObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
// The fixed part of the answer is filled; only the name did not fit.
constexpr NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005);
constexpr ULONG kRemoteDevice = 0x10;  // FILE_REMOTE_DEVICE of the driver kit

struct disposition_information {
    BOOLEAN delete_file;
};

NTSTATUS open_native(HANDLE& handle, ACCESS_MASK access, HANDLE root, const std::wstring& name,
                     PSECURITY_DESCRIPTOR descriptor, ULONG share, ULONG disposition) {
    native_object_name object(name, root, descriptor);
    if (!object.fits()) return static_cast<NTSTATUS>(0xC0000106);  // STATUS_NAME_TOO_LONG
    IO_STATUS_BLOCK status_block{};
    wow64_redirection_guard guard;
    return nt_entry().nt_create_file(
        &handle, access | SYNCHRONIZE, object.attributes(), &status_block, nullptr, FILE_ATTRIBUTE_NORMAL, share,
        disposition, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
}

// The same folder as `handle` holds, opened anew: a relative open with an
// empty name names the object that its root handle names, not a path.
bool reopen(HANDLE handle, ACCESS_MASK access, Windows::ScopedHandle& reopened) {
    HANDLE opened = nullptr;
    const ULONG every_share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (open_native(opened, access, handle, std::wstring(), nullptr, every_share, FILE_OPEN) < 0) return false;
    reopened.reset(opened);
    return true;
}

// Whether the drive `letter` names exactly `device` (object names compare
// without case).
bool letter_names_device(wchar_t letter, const std::wstring& device) {
    const auto query = nt_entry().query_dos_device;
    const wchar_t drive[] = {letter, L':', 0};
    // Room for the device's name and the list's two NULs: an answer that does
    // not fit names something longer, or more than one thing.
    std::wstring target(device.size() + 2, L'\0');
    if (query(drive, &target[0], static_cast<DWORD>(target.size())) == 0) return false;
    return _wcsicmp(target.c_str(), device.c_str()) == 0;
}

// For a volume that the mount manager does not know: the drive letter whose
// target is the held folder's own device, then its path on the volume.
bool drive_letter_path(HANDLE held, std::wstring& path) {
    if (!nt_entry().query_dos_device) return false;
    std::wstring on_volume;
    std::wstring nt_path;
    if (!final_path_of_handle(held, on_volume, VOLUME_NAME_NONE) || on_volume.empty() ||
        !final_path_of_handle(held, nt_path, VOLUME_NAME_NT) || nt_path.size() <= on_volume.size() ||
        nt_path.compare(nt_path.size() - on_volume.size(), on_volume.size(), on_volume) != 0)
        return false;
    const std::wstring device = nt_path.substr(0, nt_path.size() - on_volume.size());
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        if (!letter_names_device(letter, device)) continue;
        path = std::wstring(L"\\\\?\\") + letter + L':' + on_volume;
        return true;
    }
    return false;
}

template <class Answer>
bool query_volume(HANDLE held, Answer& answer, FS_INFORMATION_CLASS kind) {
    IO_STATUS_BLOCK status_block{};
    const NTSTATUS status =
        nt_entry().nt_query_volume_information_file(held, &status_block, &answer, sizeof answer, kind);
    return status >= 0 || status == kBufferOverflow;
}

// The attribute answer with room for a file system's name.
struct volume_attributes {
    FILE_FS_ATTRIBUTE_INFORMATION fixed;
    wchar_t name_room[MAX_PATH];
};

}  // namespace

held_folder create_held_folder(const std::wstring& path, PSECURITY_DESCRIPTOR descriptor,
                               Windows::ScopedHandle& held) {
    // The 9x folder has no native calls.
    const auto* nt_folder = dynamic_cast<const winnt_dir*>(current_dir());
    if (!nt_folder || !nt_entry().nt_create_file) return held_folder::not_available;
    std::wstring long_form;
    if (!nt_folder->long_path(long_form, path.c_str())) return held_folder::failed;
    HANDLE handle = nullptr;
    // Listing access takes part in the sharing checks, so that the missing
    // delete share keeps renames and removals out.  Asking for delete access
    // here would refuse every open that does not share deleting, a started
    // program's working folder among them.
    const NTSTATUS status = open_native(handle, FILE_LIST_DIRECTORY, nullptr, native_path(long_form), descriptor,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE);
    if (status >= 0) {
        held.reset(handle);
        return held_folder::made;
    }
    return status == kObjectNameCollision ? held_folder::exists : held_folder::failed;
}

bool locate_held_folder(HANDLE held, std::wstring& path) {
    if (!nt_entry().get_final_path_name_by_handle) return true;
    std::wstring final_path;
    if (!final_path_of_handle(held, final_path) && !drive_letter_path(held, final_path)) return false;
    path = final_path + L'\\';
    return true;
}

volume_guard held_folder_volume(HANDLE held, const std::wstring& path) {
    if (!nt_entry().nt_query_volume_information_file) return volume_guard::not_available;
    if (is_network_path(path.c_str())) return volume_guard::remote;
    FILE_FS_DEVICE_INFORMATION device{};
    volume_attributes attributes{};
    if (!query_volume(held, device, FileFsDeviceInformation) ||
        !query_volume(held, attributes, FileFsAttributeInformation))
        return volume_guard::unknown;
    if ((device.Characteristics & kRemoteDevice) != 0 || device.DeviceType == FILE_DEVICE_NETWORK_FILE_SYSTEM)
        return volume_guard::remote;
    if ((attributes.fixed.FileSystemAttributes & FILE_PERSISTENT_ACLS) == 0)
        return volume_guard::keeps_no_descriptors;
    return volume_guard::guards;
}

bool remove_held_folder(Windows::ScopedHandle& held) {
    if (!held) return false;
    // A second handle that asks for no access that sharing checks, so that
    // it keeps the folder within reach once the hold, which refuses every
    // delete, has ended.
    Windows::ScopedHandle within_reach;
    const bool reached = reopen(held.get(), FILE_READ_ATTRIBUTES, within_reach);
    held.reset();
    Windows::ScopedHandle deleting;
    if (!reached || !reopen(within_reach.get(), DELETE, deleting)) return false;
    disposition_information disposition{TRUE};
    IO_STATUS_BLOCK status_block{};
    return nt_entry().nt_set_information_file(deleting.get(), &status_block, &disposition, sizeof disposition,
                                              FileDispositionInformation) >= 0;
}
