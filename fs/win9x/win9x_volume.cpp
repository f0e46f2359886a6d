// What the 9x folder answers about its volume: kind, free space, label and
// sector size.
#include "fs/win9x/win9x_dir.h"

#include <new>

#include "fs/interfaces/fs_errors.h"
#include "fs/win32/win32_path.h"
#include "fs/win9x/win9x_dir_sites.h"

using namespace win9x_sites;

namespace {

// Room for the label in bytes; the last byte is forced to 0 after the query.
constexpr DWORD kLabelBytes = 128;

void clear_label(wchar_t* buffer, int size) {
    // A size of 0 or less leaves no room, so nothing is written.
    if (size > 0) buffer[0] = 0;
}

}  // namespace

int win9x_dir::volume_kind() {
    // Answers a value and stores nothing, also when memory runs out.
    try {
        std::string root;
        if (!ansi_root_path(root)) return entry_kind::unknown_drive;
        // A root that allow_path refuses is answered as a remote drive, without asking the system.
        if (!allow_path(root)) return entry_kind::remote_drive;
        return drive_type_to_kind(GetDriveTypeA(root.c_str()));
    } catch (const std::bad_alloc&) {
        return entry_kind::unknown_drive;
    }
}

void win9x_dir::disk_space(uint64_t* total, uint64_t* total_free, uint64_t* available) {
    *total = *total_free = *available = 0;
    reporting_out_of_memory(kSpaceNoMemory, kModuleId, [&] { read_disk_space(total, total_free, available); });
}

void win9x_dir::read_disk_space(uint64_t* total, uint64_t* total_free, uint64_t* available) {
    // With the Ex call, the folder's own path is asked; without it, only the root path is passed
    // to GetDiskFreeSpaceA.
    const auto get_space_ex = win9x_entry().get_disk_free_space_ex;
    std::string path;
    if (get_space_ex ? !ansi_folder_path(path) : !ansi_root_path(path)) {
        store_error(kSpaceBadPath, kModuleId, Common::ReadError);
        return;
    }
    // A refused path returns with the outputs still at the zeros that disk_space set.
    if (!allow_path(path)) return;
    if (get_space_ex) {
        ULARGE_INTEGER caller_free{}, all{}, all_free{};
        if (!get_space_ex(path.c_str(), &caller_free, &all, &all_free)) {
            last_error = last_error_record_ansi(kSpaceFailed, "GetDiskFreeSpaceExA", path, Common::ReadError);
            return;
        }
        *total = all.QuadPart;
        *total_free = all_free.QuadPart;
        *available = caller_free.QuadPart;
        clear_error();
        return;
    }
    // Systems before the Ex call count clusters; they know no per-user quota.
    DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceA(path.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters)) {
        last_error = last_error_record_ansi(kSpaceFailed, "GetDiskFreeSpaceA", path, Common::ReadError);
        return;
    }
    // Widened before multiplying. E.g. 32,768-byte clusters × 200,000 clusters = 6,553,600,000
    // bytes, which is beyond 32 bits.
    const uint64_t cluster_bytes = static_cast<uint64_t>(sectors_per_cluster) * bytes_per_sector;
    *total = cluster_bytes * clusters;
    *total_free = *available = cluster_bytes * free_clusters;
    clear_error();
}

void win9x_dir::volume_label(wchar_t* buffer, int size) {
    // Cleared first: no way out, running out of memory included, leaves
    // the caller's old text.
    clear_label(buffer, size);
    reporting_out_of_memory(kLabelNoMemory, kModuleId, [&] {
        std::string path;
        if (!ansi_folder_path(path)) {
            store_error(kLabelBadPath, kModuleId, Common::NotSupported);
            return;
        }
        if (!allow_path(path)) return;
        char label[kLabelBytes];
        DWORD maximum_component = 0, flags = 0;
        if (!GetVolumeInformationA(path.c_str(), label, kLabelBytes, nullptr, &maximum_component, &flags, nullptr,
                                   0)) {
            last_error = last_error_record_ansi(kLabelFailed, "GetVolumeInformationA", path, Common::ReadError);
            return;
        }
        // Forces a terminator in case the label filled the buffer.
        label[kLabelBytes - 1] = 0;
        // A label needing more than size wide characters, terminator included, fails the
        // conversion. The partial output is then cleared.
        if (size > 0 && !MultiByteToWideChar(CP_ACP, 0, label, -1, buffer, size)) {
            store_error(kLabelBadText, kModuleId, Common::ReadError);
            buffer[0] = 0;
            return;
        }
        clear_error();
    });
}

uint32_t win9x_dir::sector_size() {
    // 512 stays when the root path or the query fails or memory runs out; sector_size_ keeps the
    // last answer.
    sector_size_ = 512;
    // Answers a value and stores nothing, also when memory runs out.
    try {
        std::string root;
        DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
        // Of the four values filled, only bytes_per_sector is used.
        if (ansi_root_path(root) &&
            GetDiskFreeSpaceA(root.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters))
            sector_size_ = bytes_per_sector;
    } catch (const std::bad_alloc&) {
        // The stand-in stays.
    }
    return sector_size_;
}
