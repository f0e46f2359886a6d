// ICU's file mapping for test programs: the data file is read whole from the
// path that ICU names.
#include <umapfile.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/icu_data_block.h"

U_CAPI UBool U_EXPORT2 uprv_mapFile(UDataMemory* memory, const char* path, UErrorCode* status) {
    if (U_FAILURE(*status)) return false;
    UDataMemory_init(memory);
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    void* block = size > 0 ? std::malloc(size) : nullptr;
    const bool read =
        block && std::fseek(file, 0, SEEK_SET) == 0 && std::fread(block, 1, size, file) == static_cast<size_t>(size);
    std::fclose(file);
    if (!read) {
        std::free(block);
        return false;
    }
    attach_icu_data_block(memory, block, static_cast<int32_t>(size));
    return true;
}

U_CFUNC void uprv_unmapFile(UDataMemory* memory) { free_icu_data_block(memory); }
