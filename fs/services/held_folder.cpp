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

constexpr ULONG kEveryShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens, or creates, a folder itself (a link is not followed) with the
// redirection off, as the library opens every path.
NTSTATUS open_native(scoped_native_handle& handle, ACCESS_MASK access, HANDLE root, const std::wstring& name,
                     PSECURITY_DESCRIPTOR descriptor, ULONG share, ULONG disposition) {
    native_object_name object(name, root, descriptor);
    if (!object.fits()) return static_cast<NTSTATUS>(0xC0000106);  // STATUS_NAME_TOO_LONG
    IO_STATUS_BLOCK status_block{};
    wow64_redirection_guard guard;
    return nt_entry().nt_create_file(
        handle.receive(), access | SYNCHRONIZE, object.attributes(), &status_block, nullptr, FILE_ATTRIBUTE_NORMAL,
        share, disposition, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
}

// The same folder as `handle` holds, opened anew: a relative open with an
// empty name names the object that its root handle names, not a path.
bool reopen(HANDLE handle, ACCESS_MASK access, scoped_native_handle& reopened) {
    return open_native(reopened, access, handle, std::wstring(), nullptr, kEveryShare, FILE_OPEN) >= 0;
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

volume_verdict volume_of(HANDLE held, const std::wstring& path) {
    if (!nt_entry().nt_query_volume_information_file) return volume_verdict::not_asked;
    if (is_network_path(path.c_str())) return volume_verdict::remote;
    FILE_FS_DEVICE_INFORMATION device{};
    volume_attributes attributes{};
    if (!query_volume(held, device, FileFsDeviceInformation) ||
        !query_volume(held, attributes, FileFsAttributeInformation))
        return volume_verdict::unknown;
    if ((device.Characteristics & kRemoteDevice) != 0 || device.DeviceType == FILE_DEVICE_NETWORK_FILE_SYSTEM)
        return volume_verdict::remote;
    if ((attributes.fixed.FileSystemAttributes & FILE_PERSISTENT_ACLS) == 0)
        return volume_verdict::keeps_no_descriptors;
    return volume_verdict::guards;
}

bool runs_under_wow64() {
    BOOL wow64 = FALSE;
    const auto ask = nt_entry().is_wow64_process;
    return ask && ask(GetCurrentProcess(), &wow64) && wow64;
}

// The system folder as this library reaches it, redirection off: its final
// path where the system has the call, else its long form as the system
// names it.
bool system_folder_path(const winnt_dir& nt_folder, std::wstring& path) {
    wchar_t named[MAX_PATH];
    const UINT length = nt_entry().get_system_directory(named, MAX_PATH);
    std::wstring long_form;
    if (length == 0 || length >= MAX_PATH || !nt_folder.long_path(long_form, named)) return false;
    if (!nt_entry().get_final_path_name_by_handle) {
        path = long_form;
        return true;
    }
    // The folder itself, not what a link there leads to: the redirection
    // goes by the path.
    scoped_native_handle system_folder;
    return open_native(system_folder, FILE_READ_ATTRIBUTES, nullptr, native_path(long_form), nullptr, kEveryShare,
                       FILE_OPEN) >= 0 &&
           final_path_of_handle(system_folder.get(), path);
}

// Whether the long path `path` (ending in '\') lies inside the folder whose
// long path is `folder`, compared without case on a component boundary.
bool lies_inside(const std::wstring& path, std::wstring folder) {
    if (folder.empty() || folder.back() != L'\\') folder.push_back(L'\\');
    return path.size() >= folder.size() && _wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0;
}

bool redirected_under_wow64(const winnt_dir& nt_folder, const std::wstring& path) {
    if (!runs_under_wow64()) return false;
    std::wstring system_folder;
    return !system_folder_path(nt_folder, system_folder) || lies_inside(path, system_folder);
}

class native_held_folder final : public held_folder {
public:
    ~native_held_folder() override { remove_through_the_hold(); }

    // Creates the folder with its hold; the system's answer.
    NTSTATUS create(const std::wstring& long_form, PSECURITY_DESCRIPTOR descriptor) {
        // Listing access takes part in the sharing checks, so that the
        // missing delete share keeps renames and removals out.  Asking for
        // delete access here would refuse every open that does not share
        // deleting, a started program's working folder among them.
        return open_native(hold_, FILE_LIST_DIRECTORY, nullptr, native_path(long_form), descriptor,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE);
    }

    // Locates the folder made at `made_at` and asks what its place is; false
    // where it cannot be located.
    bool locate(const winnt_dir& nt_folder, const std::wstring& made_at) {
        path_ = made_at;
        if (nt_entry().get_final_path_name_by_handle) {
            std::wstring final_path;
            if (!final_path_of_handle(hold_.get(), final_path) && !drive_letter_path(hold_.get(), final_path))
                return false;
            path_ = final_path + L'\\';
        }
        volume_ = volume_of(hold_.get(), path_);
        std::wstring long_form = path_;
        to_long_path_form(long_form);
        redirected_ = redirected_under_wow64(nt_folder, long_form);
        return true;
    }

    const std::wstring& path() const override { return path_; }
    volume_verdict volume() const override { return volume_; }
    bool redirected_for_programs() const override { return redirected_; }

private:
    void remove_through_the_hold() {
        if (!hold_) return;
        // A second handle that asks for no access that sharing checks, so
        // that it keeps the folder within reach once the hold, which refuses
        // every delete, has ended.
        scoped_native_handle within_reach;
        const bool reached = reopen(hold_.get(), FILE_READ_ATTRIBUTES, within_reach);
        hold_.reset();
        scoped_native_handle deleting;
        if (!reached || !reopen(within_reach.get(), DELETE, deleting)) return;
        disposition_information disposition{TRUE};
        IO_STATUS_BLOCK status_block{};
        nt_entry().nt_set_information_file(deleting.get(), &status_block, &disposition, sizeof disposition,
                                           FileDispositionInformation);
    }

    scoped_native_handle hold_;
    std::wstring path_;
    volume_verdict volume_ = volume_verdict::not_asked;
    bool redirected_ = false;
};

}  // namespace

held_folder_creation make_held_folder(const std::wstring& path, PSECURITY_DESCRIPTOR descriptor,
                                      std::unique_ptr<held_folder>& folder) {
    // The 9x folder has no native calls.
    const auto* nt_folder = dynamic_cast<const winnt_dir*>(current_dir());
    if (!nt_folder || !nt_entry().nt_create_file) return held_folder_creation::not_available;
    std::wstring long_form;
    if (!nt_folder->long_path(long_form, path.c_str())) return held_folder_creation::failed;
    // Made before the folder, so that nothing between the create and the
    // hold's owner can fail.
    auto made = std::make_unique<native_held_folder>();
    const NTSTATUS status = made->create(long_form, descriptor);
    if (status < 0)
        return status == kObjectNameCollision ? held_folder_creation::exists : held_folder_creation::failed;
    if (!made->locate(*nt_folder, path)) return held_folder_creation::failed;
    folder = std::move(made);
    return held_folder_creation::made;
}
