// The message catalogue's table of texts.
//
// The core owns the storage; the launcher's catalogue loader fills it during
// static initialisation (InitOrder::Catalogue) and it stays valid until exit.
// Entries are NUL-terminated UTF-16 texts except the few that their readers
// take as 8-bit text; an entry that was never filled is null.
#pragma once

#include <cstdint>

constexpr uint32_t message_table_size = 984;
extern const void* message_table[message_table_size];

namespace Common {

// Entry `index` read as UTF-16, or null when out of range or not filled.
const wchar_t* CatalogueText(uint32_t index);
// Entry `index` read as 8-bit text, or null when out of range or not filled.
const char* CatalogueNarrowText(uint32_t index);

}  // namespace Common
