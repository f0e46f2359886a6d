// Item-id lists, kept as byte strings that include their two-byte
// terminator: the desktop's list is the terminator alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fs/interfaces/identifier.h"
#include "platform/win32.h"

// An item-id list as a byte string, terminator included.
using item_id_bytes = std::string;

constexpr size_t kTerminatorSize = 2;

// The empty list: the terminator alone.
inline item_id_bytes empty_item_id_list() { return item_id_bytes(kTerminatorSize, '\0'); }

const ITEMIDLIST* next_id(const ITEMIDLIST* id);
uint32_t item_id_list_size(const ITEMIDLIST* list);
const ITEMIDLIST* last_item_id(const ITEMIDLIST* list);
// Whether two absolute lists name the same item (ILIsEqual, else bytes).
bool same_item_ids(const ITEMIDLIST* a, const ITEMIDLIST* b);

item_id_bytes list_bytes(const ITEMIDLIST* list);
// The list's first `bytes` bytes, terminated.
item_id_bytes list_prefix(const ITEMIDLIST* list, size_t bytes);

// The identifier's item-id list; null for one that holds none (a Win32
// folder's identifier holds other bytes).
const ITEMIDLIST* identifier_list(const file_identifier* identifier);
file_identifier* new_list_identifier(const item_id_bytes& list);

// An 8-bit path or name that the shell gave, read no further than MAX_PATH
// bytes, as the 9x layer reads the ANSI functions' texts; empty when it
// does not convert or holds no terminator there.
std::wstring ansi_shell_text(const char* narrow);

// The text of a display name that the shell gave for an entry of `list`;
// frees what the shell allocated for it.
void strret_to_text(STRRET* value, const ITEMIDLIST* list, std::wstring& out);
// The entry's parsing name in `folder`; empty when the shell gives none.
std::wstring parsing_name_of(IShellFolder* folder, const ITEMIDLIST* entry);
