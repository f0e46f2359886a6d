// An ICU data file held whole in one heap block (from malloc) instead of
// mapped: the fields of ICU's UDataMemory that a mapping sets and clears.
#pragma once

#include <udatamem.h>

#include <cstdint>
#include <cstdlib>

inline void attach_icu_data_block(UDataMemory* memory, void* block, int32_t size) {
    memory->pHeader = static_cast<const DataHeader*>(block);
    memory->mapAddr = block;
    memory->map = block;
    memory->length = size;
}

// Frees the block of a memory that holds one; else does nothing.
inline void free_icu_data_block(UDataMemory* memory) {
    if (!memory || !memory->map) return;
    std::free(memory->map);
    memory->map = nullptr;
    memory->mapAddr = nullptr;
    memory->pHeader = nullptr;
    memory->length = 0;
}
