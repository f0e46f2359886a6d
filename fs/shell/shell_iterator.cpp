#include "fs/shell/shell_iterator.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "fs/shell/shell_com.h"
#include "fs/shell/shell_globals.h"
#include "fs/shell/shell_library.h"
#include "fs/shell/shell_sites.h"
#include "fs/win32/win32_dir.h"
#include "fs/win32/win32_path.h"

namespace {

constexpr uint32_t kLocationBase = 0x5e180000;

enum Site : uint32_t {
    kNextNotSupported = kLocationBase + 1,
    kValidate,
    kEnumerate,
    kEnumerateNext,
    kEnumerateEnd,
    kEntryNoMemory,
    kNameNoMemory,
    kKindNoMemory,
};

// Everything the accessors need, asked once per entry.
constexpr ULONG kEntryAttributes =
    SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_BROWSABLE | SFGAO_HIDDEN | SFGAO_LINK;
static_assert(kEntryAttributes == 0x78090000, "the attributes of one entry");
constexpr ULONG kListedAttributes = SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR;
constexpr DWORD kEnumerateAll = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN;

// The size column of the shell's storage property set.
constexpr GUID kStorageProperties = {0xb725f130, 0x47ef, 0x101a, {0xa5, 0xf1, 0x02, 0x60, 0x8c, 0x9e, 0xeb, 0xac}};
constexpr DWORD kStorageSizeProperty = 12;

wchar_t ascii_upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 0x20) : c; }

bool equal_ignoring_case(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b) {
        if (ascii_upper(*a) != ascii_upper(*b)) return false;
    }
    return *a == *b;
}

bool is_drive_root(const wchar_t* name) {
    const wchar_t letter = ascii_upper(name[0]);
    return letter >= L'A' && letter <= L'Z' && name[1] == L':' && name[2] == L'\\' && name[3] == 0;
}

// Drives whose entries are not validated: asking would touch the medium.
bool is_slow_drive_kind(int kind) {
    return kind == entry_kind::removable_drive || kind == entry_kind::remote_drive ||
           kind == entry_kind::cdrom_drive || kind == entry_kind::unknown_drive;
}

}  // namespace

int shell_folder_kind(const wchar_t* parsing_name) {
    if (is_drive_root(parsing_name)) {
        const char root[4] = {static_cast<char>(parsing_name[0]), ':', '\\', 0};
        return drive_type_to_kind(GetDriveTypeA(root));
    }
    if (parsing_name[0] == L'\\' && parsing_name[1] == L'\\') {
        int separators = 0;
        for (const wchar_t* c = parsing_name + 2; *c; ++c) separators += *c == L'\\';
        if (separators == 0) return entry_kind::server;
        return separators == 1 ? entry_kind::share : entry_kind::dir;
    }
    if (equal_ignoring_case(parsing_name, shell_place::computer)) return entry_kind::computer;
    if (equal_ignoring_case(parsing_name, shell_place::network)) return entry_kind::network;
    if (equal_ignoring_case(parsing_name, shell_place::documents)) return entry_kind::documents;
    return entry_kind::dir;
}

win32_shell_dir::iterator::iterator(IShellFolder* folder, const ITEMIDLIST* entry, bool validate) : folder_(folder) {
    HRESULT result = set_entry(entry);
    if (!validate || has_error()) return;
    if (SUCCEEDED(result) && entry_ && !is_slow_drive_kind(kind()) && is_ok()) {
        ULONG attributes = kEntryAttributes | SFGAO_VALIDATE;
        const ITEMIDLIST* entries[] = {entry_};
        result = safe_get_attributes_of(folder_, 1, entries, &attributes);
    }
    if (FAILED(result)) {
        attributes_ = 0;
        last_error = hresult_error(kValidate, result, Common::OpenError);
    }
}

win32_shell_dir::iterator::~iterator() {
    free_entry();
    if (details_) safe_release(details_);
    safe_release(folder_);
}

void win32_shell_dir::iterator::free_entry() {
    free_shell_memory(entry_);
    entry_ = nullptr;
}

HRESULT win32_shell_dir::iterator::set_entry(const ITEMIDLIST* entry) {
    free_entry();
    name_.clear();
    display_name_.clear();
    size_ = UINT64_MAX;
    attributes_ = 0;
    requested_ = 0;
    kind_ = 0;
    if (!entry) return S_OK;
    const uint32_t size = item_id_list_size(entry);
    IMalloc* allocator = shell_allocator();
    entry_ = static_cast<ITEMIDLIST*>(allocator ? allocator->Alloc(size) : nullptr);
    // An entry that cannot be held must not look like none.
    if (!entry_) {
        store_error(kEntryNoMemory, kShellModuleId, Common::OutOfMemory);
        return E_OUTOFMEMORY;
    }
    std::memcpy(entry_, entry, size);
    ULONG attributes = kEntryAttributes;
    requested_ = kEntryAttributes;
    const ITEMIDLIST* entries[] = {entry_};
    const HRESULT result = safe_get_attributes_of(folder_, 1, entries, &attributes);
    attributes_ = SUCCEEDED(result) ? attributes : 0;
    return result;
}

void win32_shell_dir::iterator::next() {
    store_error_if_none(kNextNotSupported, kShellModuleId, Common::NotSupported);
}

file_identifier* win32_shell_dir::iterator::identifier() {
    if (!has_entry()) return nullptr;
    return new (std::nothrow) the_identifier(nullptr, entry_, item_id_list_size(entry_));
}

const wchar_t* win32_shell_dir::iterator::cached_name(std::wstring& cache, DWORD flags) {
    if (!has_entry()) return nullptr;
    return reporting_out_of_memory(kNameNoMemory, kShellModuleId, [&]() -> const wchar_t* {
        if (cache.empty()) {
            STRRET value{};
            if (SUCCEEDED(safe_get_display_name_of(folder_, entry_, flags, &value)))
                strret_to_text(&value, entry_, cache);
        }
        return cache.c_str();
    });
}

const wchar_t* win32_shell_dir::iterator::name() { return cached_name(name_, SHGDN_FORPARSING | SHGDN_INFOLDER); }

const wchar_t* win32_shell_dir::iterator::display_name() { return cached_name(display_name_, SHGDN_INFOLDER); }

uint64_t win32_shell_dir::iterator::size() {
    if (!has_entry()) return 0;
    if (size_ != UINT64_MAX) return size_;
    size_ = 0;
    if (!details_ &&
        (FAILED(safe_query_interface(folder_, __uuidof(IShellFolder2), reinterpret_cast<void**>(&details_))) ||
         !details_)) {
        details_ = nullptr;
        return size_;
    }
    if (!shell_calls.VariantChangeType) return size_;
    const SHCOLUMNID column = {kStorageProperties, kStorageSizeProperty};
    VARIANT value;
    std::memset(&value, 0, sizeof value);
    if (SUCCEEDED(details_->GetDetailsEx(entry_, &column, &value)) &&
        SUCCEEDED(shell_calls.VariantChangeType(&value, &value, 0, VT_UI8)))
        size_ = value.ullVal;
    if (shell_calls.VariantClear) shell_calls.VariantClear(&value);
    return size_;
}

int win32_shell_dir::iterator::kind() {
    if (!has_entry()) return entry_kind::file;
    const uint32_t attributes = attributes_;
    const bool plain_browsable =
        (attributes & SFGAO_BROWSABLE) && !(attributes & (SFGAO_FILESYSANCESTOR | SFGAO_LINK));
    if (!(attributes & SFGAO_FOLDER) || plain_browsable) {
        if (!(attributes & SFGAO_LINK)) return entry_kind::file;
        kind_ = entry_kind::shell_link;
        return kind_;
    }
    if (kind_ == 0) kind_ = folder_kind();
    return kind_;
}

int win32_shell_dir::iterator::folder_kind() {
    return reporting_out_of_memory(kKindNoMemory, kShellModuleId,
                                   [&] { return shell_folder_kind(parsing_name_of(folder_, entry_).c_str()); });
}

bool win32_shell_dir::iterator::is_hidden() { return has_entry() && (attributes_ & SFGAO_HIDDEN) != 0; }

// Asking for subfolders may make the shell look into the folder, so it is
// asked only here, once per entry.
int win32_shell_dir::iterator::subfolder_hint() {
    if (!has_entry() || kind() == entry_kind::file) return 0;
    if (!(requested_ & SFGAO_HASSUBFOLDER)) {
        ULONG attributes = SFGAO_HASSUBFOLDER;
        const ITEMIDLIST* entries[] = {entry_};
        if (SUCCEEDED(safe_get_attributes_of(folder_, 1, entries, &attributes)) && (attributes & SFGAO_HASSUBFOLDER))
            attributes_ |= SFGAO_HASSUBFOLDER;
        requested_ |= SFGAO_HASSUBFOLDER;
    }
    return (attributes_ & SFGAO_HASSUBFOLDER) ? 2 : 1;
}

// ---------------------------------------------------------------------------

namespace {

IShellFolder* add_reference(IShellFolder* folder) {
    folder->AddRef();
    return folder;
}

HRESULT enumerate(IShellFolder* folder, IEnumIDList** out) {
    return call_with_com([&] { return safe_enum_objects(folder, owner_window(), kEnumerateAll, out); });
}

}  // namespace

win32_shell_dir::normal_iterator::normal_iterator(IShellFolder* folder)
    : iterator(add_reference(folder), nullptr, false) {
    const HRESULT result = enumerate(folder_, &enumerator_);
    if (FAILED(result)) {
        enumerator_ = nullptr;
        last_error = hresult_error(kEnumerate, result, Common::OpenError);
        return;
    }
    next();
}

win32_shell_dir::normal_iterator::~normal_iterator() {
    if (enumerator_) safe_release(enumerator_);
}

void win32_shell_dir::normal_iterator::next() {
    if (has_error()) return;
    for (;;) {
        // A shell with nothing to list may answer success without an
        // enumerator.
        ITEMIDLIST* listed = nullptr;
        const HRESULT result = enumerator_ ? safe_enum_next(enumerator_, &listed) : S_FALSE;
        if (FAILED(result)) {
            set_entry(nullptr);
            last_error = hresult_error(kEnumerateNext, result, Common::ReadError);
            return;
        }
        if (result == S_FALSE || !listed) {
            set_entry(nullptr);
            store_error(kEnumerateEnd, kShellModuleId, Common::EndOfFile);
            last_error.SetHResultCause(static_cast<uint32_t>(result));
            return;
        }
        set_entry(listed);
        free_shell_memory(listed);
        if (!has_entry() || (attributes_of_entry() & kListedAttributes)) return;
    }
}
