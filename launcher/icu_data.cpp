#include "launcher/icu_data.h"

#include <umapfile.h>
#include <unicode/putil.h>
#include <unicode/udata.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/icu_data_block.h"
#include "launcher/package.h"

namespace {

constexpr uint64_t kSmallestData = 24;
constexpr uint64_t kLargestData = 0x7FFFFFFF;

const std::string& item_prefix() {
    static const std::string prefix = std::string(".\\") + U_ICUDATA_NAME + "\\";
    return prefix;
}

const std::string& package_path() {
    static const std::string path = std::string(".\\") + U_ICUDATA_NAME + ".dat";
    return path;
}

// The resource name of an ICU path: an item's path below the data folder
// with '\' turned into '_', or the data package's file name.
bool resource_name_of(const char* path, std::string& name) {
    if (std::strncmp(path, item_prefix().c_str(), item_prefix().size()) == 0) {
        name = path + item_prefix().size();
    } else if (path == package_path()) {
        name = package_path().substr(2);
    } else {
        return false;
    }
    for (char& c : name)
        if (c == '\\') c = '_';
    return true;
}

}  // namespace

bool map_icu_data_file(UDataMemory* memory, const char* path) {
    std::string name;
    if (!path || !resource_name_of(path, name)) return false;
    file_object_ptr<si_file> stream(open_resource_hook(name.c_str()));
    if (!stream) return false;

    const uint64_t size = stream->size();
    if (stream->has_error() || size < kSmallestData || size > kLargestData) return false;
    void* block = std::malloc(static_cast<size_t>(size));
    if (!block) return false;
    stream->read_exact(block, static_cast<uint32_t>(size));
    if (stream->has_error()) {
        std::free(block);
        return false;
    }
    attach_icu_data_block(memory, block, static_cast<int32_t>(size));
    return true;
}

void unmap_icu_data_file(UDataMemory* memory) { free_icu_data_block(memory); }

void use_icu_data_folder() { u_setDataDirectory("."); }

U_CAPI UBool U_EXPORT2 uprv_mapFile(UDataMemory* memory, const char* path, UErrorCode* status) {
    if (U_FAILURE(*status)) return false;
    UDataMemory_init(memory);
    return map_icu_data_file(memory, path);
}

U_CFUNC void uprv_unmapFile(UDataMemory* memory) { unmap_icu_data_file(memory); }
