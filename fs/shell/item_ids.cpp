#include "fs/shell/item_ids.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/api/ansi_text.h"
#include "fs/shell/shell_com.h"
#include "fs/shell/shell_globals.h"
#include "fs/shell/shell_library.h"

namespace {

constexpr UINT kPathUnits = MAX_PATH;

// Whether `size` bytes hold a whole item-id list: every id's count within
// the bytes, then the terminator.
bool holds_item_id_list(const BYTE* bytes, uint32_t size) {
    for (uint32_t at = 0;;) {
        if (size - at < kTerminatorSize) return false;
        const uint16_t count = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
        if (count == 0) return true;
        if (count < kTerminatorSize || count > size - at) return false;
        at += count;
    }
}

}  // namespace

const ITEMIDLIST* next_id(const ITEMIDLIST* id) {
    return reinterpret_cast<const ITEMIDLIST*>(reinterpret_cast<const BYTE*>(id) + id->mkid.cb);
}

item_id_bytes list_bytes(const ITEMIDLIST* list) {
    return item_id_bytes(reinterpret_cast<const char*>(list), item_id_list_size(list));
}

// The list's first `bytes` bytes, terminated.
item_id_bytes list_prefix(const ITEMIDLIST* list, size_t bytes) {
    return item_id_bytes(reinterpret_cast<const char*>(list), bytes) + empty_item_id_list();
}

// The identifier's item-id list; null for one that holds none (a Win32
// folder's identifier holds other bytes).
const ITEMIDLIST* identifier_list(const file_identifier* identifier) {
    const auto* own = dynamic_cast<const the_identifier*>(identifier);
    if (!own || !own->data() || !holds_item_id_list(static_cast<const BYTE*>(own->data()), own->data_size()))
        return nullptr;
    return static_cast<const ITEMIDLIST*>(own->data());
}

file_identifier* new_list_identifier(const item_id_bytes& list) {
    return new (std::nothrow) the_identifier(nullptr, list.data(), static_cast<uint32_t>(list.size()));
}

uint32_t item_id_list_size(const ITEMIDLIST* list) {
    uint32_t size = kTerminatorSize;
    for (const ITEMIDLIST* id = list; id->mkid.cb != 0; id = next_id(id)) size += id->mkid.cb;
    return size;
}

const ITEMIDLIST* last_item_id(const ITEMIDLIST* list) {
    const ITEMIDLIST* last = list;
    for (const ITEMIDLIST* id = list; id->mkid.cb != 0; id = next_id(id)) last = id;
    return last;
}

bool same_item_ids(const ITEMIDLIST* a, const ITEMIDLIST* b) {
    if (shell_calls.ILIsEqual) return shell_calls.ILIsEqual(a, b) != FALSE;
    const uint32_t size = item_id_list_size(a);
    return size == item_id_list_size(b) && std::memcmp(a, b, size) == 0;
}

std::wstring ansi_shell_text(const char* narrow) {
    wchar_t wide[kPathUnits];
    const int units = Windows::WidenInto(narrow, kPathUnits, wide, kPathUnits);
    const size_t length = Windows::LengthWithin(wide, static_cast<size_t>(units));
    return length < static_cast<size_t>(units) ? std::wstring(wide, length) : std::wstring();
}

void strret_to_text(STRRET* value, const ITEMIDLIST* list, std::wstring& out) {
    out.clear();
    const char* narrow = nullptr;
    switch (value->uType) {
    case STRRET_WSTR: {
        // Freed also when the copy runs out of memory.
        const std::unique_ptr<wchar_t, shell_memory_free> text(value->pOleStr);
        value->pOleStr = nullptr;
        if (text) out = text.get();
        return;
    }
    case STRRET_OFFSET: narrow = reinterpret_cast<const char*>(list) + value->uOffset; break;
    case STRRET_CSTR: narrow = value->cStr; break;
    default: return;
    }
    out = ansi_shell_text(narrow);
}

std::wstring parsing_name_of(IShellFolder* folder, const ITEMIDLIST* entry) {
    STRRET value{};
    std::wstring name;
    if (SUCCEEDED(safe_get_display_name_of(folder, entry, SHGDN_FORPARSING, &value)))
        strret_to_text(&value, entry, name);
    return name;
}
