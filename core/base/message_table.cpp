/*
 * Holds the catalogue's texts as untyped pointers and reads one entry as wide or 8-bit text, after
 * checking the index against the table size.
 */
#include "core/base/message_table.h"

const void* message_table[message_table_size];

namespace Common {

const wchar_t* CatalogueText(uint32_t index) {
    return index < message_table_size ? static_cast<const wchar_t*>(message_table[index]) : nullptr;
}

const char* CatalogueNarrowText(uint32_t index) {
    return index < message_table_size ? static_cast<const char*>(message_table[index]) : nullptr;
}

}  // namespace Common
