// What the NT folder answers about its volume: kind, free space, label,
// sector size and the volume's root.
#include <memory>
#include <new>

#include "fs/interfaces/fs_errors.h"
#include "fs/nt/winnt_dir.h"
#include "fs/nt/winnt_sites.h"
#include "fs/win32/nt_native.h"
#include "fs/win32/win32_path.h"

namespace {

using winnt_sites::kModuleId;

constexpr uint32_t kLocationBase = 0x61f20000;

enum Site : uint32_t {
    kSpaceNoEntryPoint = kLocationBase + 1,
    kSpaceBadPath,
    kSpaceFailed,
    kLabelBadPath,
    kLabelFailed,
    kSpaceNoMemory,
    kLabelNoMemory,
};

constexpr uint32_t kDefaultSectorSize = 512;

void clear_label(wchar_t* buffer, int size) {
    if (size > 0) buffer[0] = 0;
}

DWORD bytes_per_sector(const std::wstring& path, bool& ok) {
    DWORD sectors_per_cluster = 0, bytes = 0, free_clusters = 0, clusters = 0;
    ok = nt_entry().get_disk_free_space(path.c_str(), &sectors_per_cluster, &bytes, &free_clusters, &clusters) != 0;
    return bytes;
}

}  // namespace

bool winnt_dir::volume_root_path(std::wstring& out) const {
    const auto get_root = nt_entry().get_volume_path_name;
    if (!get_root) {
        // Without the call, the root is that of the folder's drive or share:
        // "\x" resolves to it plus x.
        std::wstring root;
        if (!long_path(root, L"\\x")) return false;
        root.pop_back();
        out = root;
        return true;
    }
    std::wstring folder;
    if (!long_folder_path(folder)) return false;
    // The root is never longer than the path it is asked for.
    const size_t units = folder.size() + 1;
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[units]);
    if (!get_root(folder.c_str(), buffer.get(), static_cast<DWORD>(units))) return false;
    out = buffer.get();
    return true;
}

int winnt_dir::volume_kind() {
    // Answers a value and stores nothing, also when memory runs out.
    try {
        std::wstring path;
        if (!long_folder_path(path)) return entry_kind::unknown_drive;
        if (!allow_path(path)) return entry_kind::remote_drive;
        UINT type = nt_entry().get_drive_type(path.c_str());
        std::wstring root;
        // A folder below the root is no root directory of its own.
        if (type == DRIVE_NO_ROOT_DIR && volume_root_path(root)) type = nt_entry().get_drive_type(root.c_str());
        return drive_type_to_kind(type);
    } catch (const std::bad_alloc&) {
        return entry_kind::unknown_drive;
    }
}

void winnt_dir::disk_space(uint64_t* total, uint64_t* total_free, uint64_t* available) {
    reporting_out_of_memory(kSpaceNoMemory, kModuleId, [&] {
        *total = 0;
        *total_free = 0;
        *available = 0;
        const auto query = nt_entry().get_disk_free_space_ex;
        if (!query) {
            store_error(kSpaceNoEntryPoint, kModuleId, Common::ReadError);
            return;
        }
        std::wstring path;
        if (!long_folder_path(path)) {
            store_error(kSpaceBadPath, kModuleId, Common::ReadError);
            return;
        }
        if (!allow_path(path)) return;
        ULARGE_INTEGER for_caller{}, all{}, all_free{};
        bool ok;
        {
            wow64_redirection_guard guard;
            ok = query(path.c_str(), &for_caller, &all, &all_free) != 0;
        }
        if (!ok) {
            last_error =
                last_error_record_with_path(kSpaceFailed, kModuleId, "GetDiskFreeSpaceExW", path, Common::ReadError);
            return;
        }
        *total = all.QuadPart;
        *total_free = all_free.QuadPart;
        *available = for_caller.QuadPart;
        clear_error();
    });
}

void winnt_dir::volume_label(wchar_t* buffer, int size) {
    // Cleared first: no way out, running out of memory included, leaves
    // the caller's old text.
    clear_label(buffer, size);
    reporting_out_of_memory(kLabelNoMemory, kModuleId, [&] {
        std::wstring path;
        if (!long_folder_path(path)) {
            store_error(kLabelBadPath, kModuleId, Common::NotSupported);
            return;
        }
        if (!allow_path(path)) return;
        DWORD max_component = 0, flags = 0;
        bool ok;
        {
            wow64_redirection_guard guard;
            // A negative size is no room at all, not a huge one.
            ok = nt_entry().get_volume_information(path.c_str(), buffer, size > 0 ? static_cast<DWORD>(size) : 0,
                                                   nullptr, &max_component, &flags, nullptr, 0) != 0;
        }
        if (ok) {
            clear_error();
            return;
        }
        last_error =
            last_error_record_with_path(kLabelFailed, kModuleId, "GetVolumeInformationW", path, Common::ReadError);
        clear_label(buffer, size);
    });
}

// Unbuffered files need the sector size; 512 stands in when the volume
// cannot be asked.
uint32_t winnt_dir::sector_size() {
    // Answers a value and stores nothing, also when memory runs out.
    try {
        sector_size_ = kDefaultSectorSize;
        std::wstring path;
        if (!long_folder_path(path) || !allow_path(path)) return sector_size_;
        bool ok;
        DWORD bytes = bytes_per_sector(path, ok);
        if (!ok && GetLastError() == ERROR_DIR_NOT_ROOT) {
            // A folder below a mount point: its own volume's figure.
            std::wstring root;
            if (volume_root_path(root)) bytes = bytes_per_sector(root, ok);
        }
        if (ok) sector_size_ = bytes;
        return sector_size_;
    } catch (const std::bad_alloc&) {
        return sector_size_;
    }
}
