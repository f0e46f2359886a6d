// Defaults of the folder queries that still answer something when they fail:
// the volume figures and label are cleared, and resolving a link answers the
// entry where it stands.
#include "fs/interfaces/file_object.h"

namespace {

constexpr uint32_t kModuleId = 0x73f11291;
constexpr uint32_t kLocationBase = 0x3d550000;
constexpr uint32_t kDiskSpace = kLocationBase + 1;
constexpr uint32_t kVolumeLabel = kLocationBase + 2;
constexpr uint32_t kResolveLinkClone = kLocationBase + 3;

}  // namespace

void i_dir::disk_space(uint64_t* total, uint64_t* total_free, uint64_t* available) {
    *total = 0;
    *total_free = 0;
    *available = 0;
    store_error(kDiskSpace, kModuleId, Common::NotSupported);
}

void i_dir::volume_label(wchar_t* buffer, int size) {
    if (size != 0) buffer[0] = 0;
    store_error(kVolumeLabel, kModuleId, Common::NotSupported);
}

dir_entry_location i_dir::resolve_link(const file_identifier* identifier, int) {
    dir_entry_location result{open_dir_by_name(L"."), nullptr};
    if (has_error() || !identifier) return result;
    result.identifier = identifier->clone();
    if (!result.identifier) {
        delete static_cast<file_object*>(result.folder);
        result.folder = nullptr;
        store_error(kResolveLinkClone, kModuleId, Common::OutOfMemory);
    }
    return result;
}
