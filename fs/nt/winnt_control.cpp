// The NT folder's control requests and the resolution of links to where
// an entry finally lives.
#include "fs/nt/winnt_control.h"

#include <new>

#include "core/base/scoped_handle.h"
#include "fs/backup/restore_stream.h"
#include "fs/interfaces/fs_errors.h"
#include "fs/nt/security_blob.h"
#include "fs/nt/winnt_dir.h"
#include "fs/nt/winnt_sites.h"
#include "fs/win32/nt_native.h"
#include "fs/win32/win32_file.h"

namespace {

using winnt_sites::kModuleId;

constexpr uint32_t kLocationBase = 0x61f40000;

enum Site : uint32_t {
    kResolveBadPath = kLocationBase + 1,
    kResolveOpenFailed,
    kResolveFinalPathFailed,
    kResolveNoMemory,
    kRenameBadPath,
    kRenameFailed,
    kBackupBadPath,
    kRestoreBadPath,
    kSecurityBadPath,
    kCompressionBadPath,
    kCompressionOpenFailed,
    kEncryptionBadPath,
    kEncryptionNoEntryPoint,
    kEncryptionFailed,
    kFileSystemBadPath,
    kFileSystemNoRoot,
    kFileSystemFailed,
    kControlNoMemory,
};

constexpr DWORD kAnyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A path for MoveFileExW: resolved (not the long form, which the system
// would keep in its reboot list), without its trailing '\'.  UNC paths, the
// computer root and drive roots ("C:\", which would become the drive's
// current folder "C:") are refused.
bool reboot_path(const winnt_dir& folder, std::wstring& out, const wchar_t* name) {
    if (!folder.resolve(out, name) || out.empty() || out[0] == L'\\') return false;
    if (out.back() == L'\\') out.pop_back();
    return !out.empty() && out.back() != L':';
}

}  // namespace

// ---------------------------------------------------------------------------
// Links.

namespace {

// The final path of an existing entry into `text`; false with the system's
// error in `failure`, `opened` telling whether the open or the final path
// failed.  Only an existing entry is opened: resolving never creates one.
bool final_path_of(const std::wstring& path, std::wstring& text, DWORD& failure, bool& opened) {
    Windows::ScopedHandle handle;
    {
        wow64_redirection_guard guard;
        handle.reset(
            CreateFileW(path.c_str(), 0, kAnyShare, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    }
    opened = handle.get() != INVALID_HANDLE_VALUE;
    if (!opened) {
        failure = GetLastError();
        return false;
    }
    const bool found = final_path_of_handle(handle.get(), text);
    failure = GetLastError();
    return found;
}

}  // namespace

// Opening an entry and asking the system for the handle's path follows every
// link and junction on the way.  An entry that cannot be opened (one that
// does not exist, too) is taken to live, under its own name, in where this
// folder resolves to: the answer of every folder without the final path.
dir_entry_location winnt_dir::resolve_link(const file_identifier* identifier, int flags) {
    return reporting_out_of_memory(kResolveNoMemory, kModuleId, [&]() -> dir_entry_location {
        if (!nt_entry().get_final_path_name_by_handle) return i_dir::resolve_link(identifier, flags);

        std::wstring text;
        std::wstring path;
        DWORD failure = 0;
        bool opened = false;
        bool entry_resolved = false;
        if (identifier) {
            const wchar_t* name = win32_identifier_name(identifier);
            if (!name || !long_path(path, name)) {
                store_error(kResolveBadPath, kModuleId, Common::OpenError);
                return {nullptr, nullptr};
            }
            entry_resolved = final_path_of(path, text, failure, opened);
            if (!entry_resolved && opened) return resolve_failure(kResolveFinalPathFailed, failure);
        }
        if (!entry_resolved) {
            if (!long_folder_path(path)) {
                store_error(kResolveBadPath, kModuleId, Common::OpenError);
                return {nullptr, nullptr};
            }
            if (!final_path_of(path, text, failure, opened))
                return resolve_failure(opened ? kResolveFinalPathFailed : kResolveOpenFailed, failure);
        }

        i_dir* folder;
        file_identifier* resolved = nullptr;
        if (entry_resolved) {
            const wchar_t* last_component = text.c_str();
            folder = open_path_parent(&last_component);
            if (!folder) return {nullptr, nullptr};
            resolved = the_identifier::make(last_component);
        } else {
            // The folder itself, where the entry lives under its own name.
            folder = open_dir_by_name(text.c_str());
            if (!folder) return {nullptr, nullptr};
            if (!identifier) return {folder, nullptr};
            resolved = identifier->clone();
        }
        if (!resolved) {
            delete static_cast<file_object*>(folder);
            store_error(kResolveNoMemory, kModuleId, Common::OutOfMemory);
            return {nullptr, nullptr};
        }
        return {folder, resolved};
    });
}

dir_entry_location winnt_dir::resolve_failure(uint32_t location_id, DWORD failure) {
    store_error(location_id, kModuleId, Common::OpenError);
    last_error.SetWin32Cause(static_cast<int32_t>(failure));
    return {nullptr, nullptr};
}

// ---------------------------------------------------------------------------
// Control requests.

// Every request reports through the slot: running out of memory on the way
// (the paths are strings) is an error record, never an exception.
void winnt_dir::control(control_request& request) {
    try {
        answer_control(request);
    } catch (const std::bad_alloc&) {
        store_error(kControlNoMemory, kModuleId, Common::OutOfMemory);
    }
}

void winnt_dir::answer_control(control_request& request) {
    switch (request.code) {
    case control_code::rename_at_reboot: rename_at_reboot(request); return;
    case control_code::backup_item: backup_entry(request); return;
    case control_code::restore_item: restore_entry(request); return;
    case control_code::set_security_blob: write_security_blob(request); return;
    case control_code::set_compression: set_folder_compression(request); return;
    case control_code::set_encryption: set_encryption(request); return;
    case control_code::get_file_system_name: read_file_system_name(request); return;
    default: win32_dir::control(request);
    }
}

void winnt_dir::rename_at_reboot(const control_request& request) {
    const auto& r = static_cast<const rename_at_reboot_request&>(request);
    std::wstring from, to;
    // A target that resolves to nothing must not turn the rename into a
    // deletion: only a null target deletes.
    if (!reboot_path(*this, from, r.from) || (r.to && !reboot_path(*this, to, r.to))) {
        store_error(kRenameBadPath, kModuleId, Common::RenameError);
        return;
    }
    bool ok;
    {
        wow64_redirection_guard guard;
        ok = MoveFileExW(from.c_str(), r.to ? to.c_str() : nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
    }
    if (ok)
        clear_error();
    else
        last_error = last_error_record_with_path(kRenameFailed, kModuleId, "MoveFileExW", from, Common::RenameError);
}

void winnt_dir::backup_entry(const control_request& request) {
    const auto& r = static_cast<const backup_item_request&>(request);
    const wchar_t* name = r.entry ? win32_identifier_name(r.entry) : L".";
    std::wstring path;
    if (!name || !long_path(path, name)) {
        store_error(kBackupBadPath, kModuleId, Common::OpenError);
        return;
    }
    last_error = backup_item(path.c_str(), r.parameters);
}

void winnt_dir::restore_entry(const control_request& request) {
    const auto& r = static_cast<const restore_item_request&>(request);
    std::wstring path;
    if (!long_path(path, r.name ? r.name : L".")) {
        store_error(kRestoreBadPath, kModuleId, Common::CreateError);
        return;
    }
    last_error = restore_item(path.c_str(), r.parameters);
}

void winnt_dir::write_security_blob(const control_request& request) {
    const auto& r = static_cast<const set_security_blob_request&>(request);
    std::wstring path;
    if (!long_path(path, r.name)) {
        store_error(kSecurityBadPath, kModuleId, Common::CreateError);
        return;
    }
    // A damaged blob writes nothing at all, not even its sound parts.
    security_blob blob;
    last_error = blob.parse(r.blob, r.blob_size);
    if (has_error()) return;
    wow64_redirection_guard guard;
    last_error = blob.apply_to(path.c_str());
}

void winnt_dir::set_folder_compression(const control_request& request) {
    const auto& r = static_cast<const compression_request&>(request);
    std::wstring path;
    if (!long_folder_path(path)) {
        store_error(kCompressionBadPath, kModuleId, Common::OpenError);
        return;
    }
    Windows::ScopedHandle handle;
    {
        wow64_redirection_guard guard;
        handle.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
    }
    if (handle.get() == INVALID_HANDLE_VALUE) {
        last_error =
            last_error_record_with_path(kCompressionOpenFailed, kModuleId, "OpenFileW", path, Common::OpenError);
        return;
    }
    last_error = set_compression_state(handle.get(), r.compress != 0);
}

void winnt_dir::set_encryption(const control_request& request) {
    const auto& r = static_cast<const set_encryption_request&>(request);
    std::wstring path;
    if (!long_path(path, r.name)) {
        store_error(kEncryptionBadPath, kModuleId, Common::OpenError);
        return;
    }
    const nt_entry_points& nt = nt_entry();
    if (r.encrypt ? !nt.encrypt_file : !nt.decrypt_file) {
        store_error(kEncryptionNoEntryPoint, kModuleId, Common::NotSupported);
        return;
    }
    bool ok;
    {
        wow64_redirection_guard guard;
        ok = (r.encrypt ? nt.encrypt_file(path.c_str()) : nt.decrypt_file(path.c_str(), 0)) != 0;
    }
    if (ok)
        clear_error();
    else
        last_error = last_error_record_with_path(
            kEncryptionFailed, kModuleId, r.encrypt ? "EncryptFileW" : "DecryptFileW", path, Common::AccessDenied);
}

// Only a volume's root answers; any other folder is asked again by its
// volume's root.
void winnt_dir::read_file_system_name(control_request& request) {
    auto& r = static_cast<file_system_name_request&>(request);
    r.name[0] = 0;
    std::wstring path;
    if (!long_folder_path(path)) {
        store_error(kFileSystemBadPath, kModuleId, Common::OpenError);
        return;
    }
    if (!allow_path(path)) return;
    const auto query = nt_entry().get_volume_information;
    const DWORD units = sizeof r.name / sizeof r.name[0];
    DWORD max_component = 0, flags = 0;
    if (query(path.c_str(), nullptr, 0, nullptr, &max_component, &flags, r.name, units)) {
        clear_error();
        return;
    }
    if (GetLastError() == ERROR_DIR_NOT_ROOT) {
        if (!volume_root_path(path)) {
            store_error(kFileSystemNoRoot, kModuleId, Common::OpenError);
            return;
        }
        if (query(path.c_str(), nullptr, 0, nullptr, &max_component, &flags, r.name, units)) {
            clear_error();
            return;
        }
    }
    last_error =
        last_error_record_with_path(kFileSystemFailed, kModuleId, "GetVolumeInformationW", path, Common::OpenError);
}
