// ICU's file mapping for test programs: the data file is read whole from the
// path that ICU names.
#include <udatamem.h>
#include <umapfile.h>

#include <cstdio>
#include <cstdlib>

U_CAPI UBool U_EXPORT2 uprv_mapFile(UDataMemory* memory, const char* path, UErrorCode* status) {
    if (U_FAILURE(*status)) return false;
    UDataMemory_init(memory);
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    void* block = size > 0 ? std::malloc(size) : nullptr;
    const bool read = block && std::fseek(file, 0, SEEK_SET) == 0 &&
                      std::fread(block, 1, size, file) == static_cast<size_t>(size);
    std::fclose(file);
    if (!read) {
        std::free(block);
        return false;
    }
    memory->pHeader = static_cast<const DataHeader*>(block);
    memory->mapAddr = block;
    memory->map = block;
    memory->length = static_cast<int32_t>(size);
    return true;
}

U_CFUNC void uprv_unmapFile(UDataMemory* memory) {
    if (memory && memory->map) {
        std::free(memory->map);
        memory->map = nullptr;
        memory->mapAddr = nullptr;
        memory->pHeader = nullptr;
        memory->length = 0;
    }
}
