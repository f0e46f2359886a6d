#include "fs/shell/shell_dir.h"

#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>

#include "core/api/entry_points.h"
#include "core/base/init_order.h"
#include "core/base/scoped_handle.h"
#include "fs/interfaces/fs_errors.h"
#include "fs/shell/shell_guard.h"
#include "fs/shell/shell_iterator.h"
#include "fs/shell/shell_notify.h"
#include "fs/win32/win32_dir.h"

shell_entry_points shell_calls;

namespace {

constexpr uint32_t kLocationBase = 0x5e170000;

enum Site : uint32_t {
    kOpenFileNotSupported = kLocationBase + 1,
    kOpenDirNoIdentifier,
    kOpenDirBind,
    kOpenDirNoMemory,
    kOpenDirNoEntry,
    kParentBind,
    kParentNoMemory,
    kParse,
    kParseBind,
    kParseNoMemory,
    kSystemDirNoRoot,
    kSpecialNotServed,
    kSpecialNoFolderPath,
    kSpecialFolderPath,
    kAllUsersProfile,
    kAllUsersProfileLong,
    kAllUsersNoComponent,
    kAllUsersNoText,
    kAllUsersLong,
    kFindNoIdentifier,
    kFindParse,
    kFindNoMemory,
    kSelfNoMemory,
    kCompareNoList,
    kLinkNoMemory,
};

constexpr UINT kPathUnits = MAX_PATH;
// compare_identifiers' answer when the lists cannot be compared: no sign of
// a comparison, and never "equal".
constexpr int kCompareFailed = -2;
constexpr size_t kTerminatorSize = 2;
const item_id_bytes kEmptyList(kTerminatorSize, '\0');

// The process-wide shell objects.  Constant-initialised: the first use may
// come from another subsystem's initialiser.
struct shell_globals {
    HMODULE shfolder;
    bool entry_points_bound;
    bool ole_initialised;
    DWORD ole_thread;  // OLE is uninitialised on the thread that initialised it
    IMalloc* allocator;
    IShellFolder* desktop;
    win32_shell_dir* root;

    ~shell_globals() {
        // Its thread binds through the desktop folder.
        stop_shell_notifications();
        delete root;
        root = nullptr;
        if (desktop) safe_release(desktop);
        desktop = nullptr;
        if (allocator) allocator->Release();
        allocator = nullptr;
        if (ole_initialised && ole_thread == GetCurrentThreadId() && shell_calls.OleUninitialize)
            shell_calls.OleUninitialize();
    }
};
shell_globals globals INIT_STAGE(InitOrder::FileSystem);

const ITEMIDLIST* next_id(const ITEMIDLIST* id) {
    return reinterpret_cast<const ITEMIDLIST*>(reinterpret_cast<const BYTE*>(id) + id->mkid.cb);
}

item_id_bytes list_bytes(const ITEMIDLIST* list) {
    return item_id_bytes(reinterpret_cast<const char*>(list), item_id_list_size(list));
}

// The list's first `bytes` bytes, terminated.
item_id_bytes list_prefix(const ITEMIDLIST* list, size_t bytes) {
    return item_id_bytes(reinterpret_cast<const char*>(list), bytes) + kEmptyList;
}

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

// A library of the system folder: a bare name would also search the
// program's folder and the current one.
HMODULE load_system_library(const wchar_t* name) {
    wchar_t path[kPathUnits];
    const UINT length = GetSystemDirectoryW(path, kPathUnits);
    const size_t name_length = std::wcslen(name);
    if (length == 0 || length + 1 + name_length >= kPathUnits) return nullptr;
    path[length] = L'\\';
    std::wmemcpy(path + length + 1, name, name_length + 1);
    return LoadLibraryW(path);
}

using Windows::BindEntryPoint;

template <class Function>
void bind_ordinal(Function& slot, HMODULE module, WORD ordinal) {
    BindEntryPoint(slot, module, MAKEINTRESOURCEA(ordinal));
}

void bind_entry_points() {
    globals.shfolder = load_system_library(L"shfolder.dll");
    const HMODULE shell32 = GetModuleHandleA("shell32");
    BindEntryPoint(shell_calls.SHGetPathFromIDListW, shell32, "SHGetPathFromIDListW");
    bind_ordinal(shell_calls.ILIsEqual, shell32, 21);
    bind_ordinal(shell_calls.SHChangeNotifyRegister, shell32, 2);
    bind_ordinal(shell_calls.SHChangeNotifyDeregister, shell32, 4);
    BindEntryPoint(shell_calls.SHChangeNotification_Lock, shell32, "SHChangeNotification_Lock");
    BindEntryPoint(shell_calls.SHChangeNotification_Unlock, shell32, "SHChangeNotification_Unlock");
    BindEntryPoint(shell_calls.SHGetFolderPathW, globals.shfolder, "SHGetFolderPathW");

    const HMODULE ole32 = load_system_library(L"ole32.dll");
    BindEntryPoint(shell_calls.OleInitialize, ole32, "OleInitialize");
    BindEntryPoint(shell_calls.OleUninitialize, ole32, "OleUninitialize");
    BindEntryPoint(shell_calls.CoInitialize, ole32, "CoInitialize");
    BindEntryPoint(shell_calls.CoUninitialize, ole32, "CoUninitialize");
    BindEntryPoint(shell_calls.CoCreateInstance, ole32, "CoCreateInstance");
    const HMODULE oleaut32 = load_system_library(L"oleaut32.dll");
    BindEntryPoint(shell_calls.VariantChangeType, oleaut32, "VariantChangeType");
    BindEntryPoint(shell_calls.VariantClear, oleaut32, "VariantClear");
    globals.entry_points_bound = true;
}

void make_root() {
    if (!globals.entry_points_bound) bind_entry_points();
    if (!globals.ole_initialised && shell_calls.OleInitialize) {
        // Only a successful call is balanced by OleUninitialize at exit.
        globals.ole_initialised = SUCCEEDED(shell_calls.OleInitialize(nullptr));
        globals.ole_thread = GetCurrentThreadId();
    }
    if (!globals.allocator && FAILED(SHGetMalloc(&globals.allocator))) globals.allocator = nullptr;
    if (!globals.desktop && FAILED(SHGetDesktopFolder(&globals.desktop))) globals.desktop = nullptr;
    if (!globals.allocator || !globals.desktop) return;
    globals.desktop->AddRef();
    globals.root = new (std::nothrow) win32_shell_dir(globals.desktop, win32_shell_dir::as_list(kEmptyList), nullptr);
    if (!globals.root) safe_release(globals.desktop);
}

win32_shell_dir* new_shell_dir(IShellFolder* folder, const item_id_bytes& list, file_object& target,
                               uint32_t no_memory_site) {
    auto* made = new (std::nothrow) win32_shell_dir(folder, win32_shell_dir::as_list(list), nullptr);
    if (!made) {
        safe_release(folder);
        target.store_error(no_memory_site, kShellModuleId, Common::OutOfMemory);
        return nullptr;
    }
    target.clear_error();
    return made;
}

// Without a parent folder to ask, the parsing name of a list's last id.
HRESULT bind_parent(const ITEMIDLIST* absolute, item_id_bytes& parent, item_id_bytes& last, IShellFolder** out) {
    const ITEMIDLIST* last_id = last_item_id(absolute);
    const size_t parent_bytes = reinterpret_cast<const BYTE*>(last_id) - reinterpret_cast<const BYTE*>(absolute);
    parent = list_prefix(absolute, parent_bytes);
    last = list_bytes(last_id);
    if (parent_bytes == 0) {
        IShellFolder* desktop = shell_desktop_folder();
        if (!desktop) return E_FAIL;
        desktop->AddRef();
        *out = desktop;
        return S_OK;
    }
    return bind_shell_folder(shell_desktop_folder(), win32_shell_dir::as_list(parent), __uuidof(IShellFolder),
                             reinterpret_cast<void**>(out));
}

bool is_drive_path(const std::wstring& path) {
    if (path.size() < 3) return false;
    const wchar_t letter = static_cast<wchar_t>(path[0] & ~0x20);
    return letter >= L'A' && letter <= L'Z' && path[1] == L':' && path[2] == L'\\';
}

bool is_unc_path(const std::wstring& path) { return path.size() > 2 && path[0] == L'\\' && path[1] == L'\\'; }

// The path of a folder that is a shell link (its target); false when the
// folder is no link of this kind.
template <class Link, class Char>
bool link_folder_path(IShellFolder* folder, std::wstring& out) {
    Link* link = nullptr;
    if (FAILED(safe_query_interface(folder, __uuidof(Link), reinterpret_cast<void**>(&link))) || !link) return false;
    Char path[kPathUnits] = {};
    if (SUCCEEDED(link->GetPath(path, kPathUnits, nullptr, 0))) {
        if constexpr (sizeof(Char) == sizeof(wchar_t)) {
            out = path;
        } else {
            wchar_t wide[kPathUnits];
            if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kPathUnits) > 1) out = wide;
        }
    }
    safe_release(link);
    return true;
}

std::wstring id_list_path(const ITEMIDLIST* list) {
    if (shell_calls.SHGetPathFromIDListW) {
        wchar_t path[kPathUnits] = {};
        return shell_calls.SHGetPathFromIDListW(list, path) ? std::wstring(path) : std::wstring();
    }
    char narrow[kPathUnits] = {};
    if (!SHGetPathFromIDListA(list, narrow)) return std::wstring();
    // The system's 8-bit text, widened unit by unit.
    std::wstring path;
    for (const char* c = narrow; *c; ++c) path += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return path;
}

// The link object of a shell entry, through the folder or else loaded from
// the entry's file; null when it has none of this kind.
template <class Link>
Link* open_link_object(IShellFolder* folder, const ITEMIDLIST* entry, const std::wstring& parsing_name) {
    Link* link = nullptr;
    if (SUCCEEDED(
            safe_get_ui_object_of(folder, owner_window(), entry, __uuidof(Link), reinterpret_cast<void**>(&link))) &&
        link)
        return link;
    link = nullptr;
    if (!shell_calls.CoCreateInstance ||
        FAILED(shell_calls.CoCreateInstance(__uuidof(ShellLink), nullptr, CLSCTX_INPROC_SERVER, __uuidof(Link),
                                            reinterpret_cast<void**>(&link))) ||
        !link)
        return nullptr;
    IPersistFile* file = nullptr;
    const bool loaded =
        SUCCEEDED(safe_query_interface(link, __uuidof(IPersistFile), reinterpret_cast<void**>(&file))) && file &&
        SUCCEEDED(file->Load(parsing_name.c_str(), 0));
    if (file) safe_release(file);
    if (loaded) return link;
    safe_release(link);
    return nullptr;
}

// The link's target list (shell-allocated), or null.  Resolving asks the
// link to find a moved target and prefers the path it then reports.
template <class Link, class Char>
ITEMIDLIST* link_target(Link* link, int flags) {
    ITEMIDLIST* target = nullptr;
    if ((flags & 1) == 0) {
        if (FAILED(link->GetIDList(&target))) target = nullptr;
        return target;
    }
    if (FAILED(link->Resolve(owner_window(), 0))) return nullptr;
    Char path[kPathUnits] = {};
    wchar_t wide[kPathUnits] = {};
    if (SUCCEEDED(link->GetPath(path, kPathUnits, nullptr, 0))) {
        if constexpr (sizeof(Char) == sizeof(wchar_t)) {
            std::wmemcpy(wide, path, kPathUnits);
        } else {
            MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kPathUnits);
        }
    }
    if (wide[0] && FAILED(safe_parse_display_name(shell_desktop_folder(), owner_window(), wide, &target)))
        target = nullptr;
    if (!target && FAILED(link->GetIDList(&target))) target = nullptr;
    return target;
}

template <class Link, class Char>
ITEMIDLIST* resolve_link_target(IShellFolder* folder, const ITEMIDLIST* entry, const std::wstring& parsing_name,
                                int flags, bool& found) {
    Link* link = open_link_object<Link>(folder, entry, parsing_name);
    if (!link) return nullptr;
    found = true;
    ITEMIDLIST* target = link_target<Link, Char>(link, flags);
    safe_release(link);
    return target;
}

std::wstring parsing_name_of(IShellFolder* folder, const ITEMIDLIST* entry) {
    STRRET value{};
    std::wstring name;
    if (SUCCEEDED(safe_get_display_name_of(folder, entry, SHGDN_FORPARSING, &value)))
        strret_to_text(&value, entry, name);
    return name;
}

}  // namespace

// ---------------------------------------------------------------------------
// Guarded shell calls: a structured exception raised in shell code answers
// its code as the call's result.

HRESULT safe_query_interface(IUnknown* object, REFIID iid, void** out) {
    *out = nullptr;
    return guarded_shell_call([&] { return object->QueryInterface(iid, out); });
}

HRESULT safe_release(IUnknown* object) {
    return guarded_shell_call([&] {
        object->Release();
        return S_OK;
    });
}

HRESULT safe_parse_display_name(IShellFolder* folder, HWND owner, const wchar_t* name, ITEMIDLIST** out) {
    *out = nullptr;
    return guarded_shell_call(
        [&] { return folder->ParseDisplayName(owner, nullptr, const_cast<wchar_t*>(name), nullptr, out, nullptr); });
}

HRESULT safe_enum_objects(IShellFolder* folder, HWND owner, DWORD flags, IEnumIDList** out) {
    *out = nullptr;
    return guarded_shell_call([&] { return folder->EnumObjects(owner, flags, out); });
}

HRESULT safe_bind_to_object(IShellFolder* folder, const ITEMIDLIST* list, REFIID iid, void** out) {
    *out = nullptr;
    return guarded_shell_call([&] { return folder->BindToObject(list, nullptr, iid, out); });
}

HRESULT safe_compare_ids(IShellFolder* folder, LPARAM how, const ITEMIDLIST* a, const ITEMIDLIST* b) {
    return guarded_shell_call([&] { return folder->CompareIDs(how, a, b); });
}

HRESULT safe_get_attributes_of(IShellFolder* folder, UINT count, const ITEMIDLIST** lists, ULONG* attributes) {
    return guarded_shell_call([&] { return folder->GetAttributesOf(count, lists, attributes); });
}

HRESULT safe_get_ui_object_of(IShellFolder* folder, HWND owner, const ITEMIDLIST* list, REFIID iid, void** out) {
    *out = nullptr;
    return guarded_shell_call([&] { return folder->GetUIObjectOf(owner, 1, &list, iid, nullptr, out); });
}

HRESULT safe_get_display_name_of(IShellFolder* folder, const ITEMIDLIST* list, DWORD flags, STRRET* out) {
    return guarded_shell_call([&] { return folder->GetDisplayNameOf(list, flags, out); });
}

HRESULT safe_enum_next(IEnumIDList* enumerator, ITEMIDLIST** out) {
    *out = nullptr;
    return guarded_shell_call([&] { return enumerator->Next(1, out, nullptr); });
}

// ---------------------------------------------------------------------------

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

void strret_to_text(STRRET* value, const ITEMIDLIST* list, std::wstring& out) {
    out.clear();
    const char* narrow = nullptr;
    switch (value->uType) {
    case STRRET_WSTR:
        if (value->pOleStr) out = value->pOleStr;
        free_shell_memory(value->pOleStr);
        return;
    case STRRET_OFFSET: narrow = reinterpret_cast<const char*>(list) + value->uOffset; break;
    case STRRET_CSTR: narrow = value->cStr; break;
    default: return;
    }
    wchar_t wide[kPathUnits];
    if (MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, kPathUnits) > 0) out = wide;
}

Common::Error hresult_error(uint32_t location_id, HRESULT result, uint32_t default_code) {
    const auto value = static_cast<uint32_t>(result);
    const uint32_t code = (value >> 16) == 0x8007 ? map_system_error(value & 0xFFFF, default_code) : default_code;
    Common::Error error(location_id, kShellModuleId, code);
    error.SetHResultCause(value);
    return error;
}

bool initialise_thread_com() {
    // Once per thread: the apartment stays for the objects made in it, which
    // may be released at any time later; it ends with the thread.
    static thread_local bool initialised = false;
    if (initialised) return false;
    initialised = shell_calls.CoInitialize && SUCCEEDED(shell_calls.CoInitialize(nullptr));
    return initialised;
}

HRESULT bind_shell_folder(IShellFolder* parent, const ITEMIDLIST* list, REFIID iid, void** out) {
    return call_with_com([&] { return safe_bind_to_object(parent, list, iid, out); });
}

IShellFolder* bind_parent_folder(const ITEMIDLIST* absolute, item_id_bytes& parent, item_id_bytes& last,
                                 file_object& target) {
    IShellFolder* folder = nullptr;
    const HRESULT result = bind_parent(absolute, parent, last, &folder);
    if (FAILED(result) || !folder) {
        target.last_error = hresult_error(kParentBind, result, Common::OpenError);
        return nullptr;
    }
    return folder;
}

win32_shell_dir* open_parent_shell_dir(const ITEMIDLIST* absolute, file_object& target) {
    item_id_bytes parent, last;
    IShellFolder* folder = bind_parent_folder(absolute, parent, last, target);
    if (!folder) return nullptr;
    return new_shell_dir(folder, parent, target, kParentNoMemory);
}

win32_shell_dir* parse_shell_dir(IShellFolder* base, const wchar_t* text, bool relative, const ITEMIDLIST* base_list,
                                 file_object& target) {
    ITEMIDLIST* parsed = nullptr;
    HRESULT result = safe_parse_display_name(base, owner_window(), text, &parsed);
    if (FAILED(result) || !parsed) {
        target.last_error = hresult_error(kParse, result, Common::OpenError);
        return nullptr;
    }
    IShellFolder* folder = nullptr;
    // The parsed list is relative to the folder that parsed it.
    result = bind_shell_folder(base, parsed, __uuidof(IShellFolder), reinterpret_cast<void**>(&folder));
    item_id_bytes list = list_bytes(parsed);
    if (relative)
        list.insert(0, reinterpret_cast<const char*>(base_list), item_id_list_size(base_list) - kTerminatorSize);
    free_shell_memory(parsed);
    if (FAILED(result) || !folder) {
        target.last_error = hresult_error(kParseBind, result, Common::OpenError);
        return nullptr;
    }
    return new_shell_dir(folder, list, target, kParseNoMemory);
}

win32_shell_dir* shell_root_dir() {
    if (globals.root) return globals.root;
    // The set-up runs as the process: a client's impersonation could deny
    // the shell what it needs for good.
    Windows::ScopedHandle token;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, TRUE, token.receive()))
        RevertToSelf();
    else
        token.release();
    make_root();
    // Going on as the process identity would hand the caller rights it does
    // not have.
    if (token && !SetThreadToken(nullptr, token.get())) ExitThread(0);
    return globals.root;
}

IMalloc* shell_allocator() { return globals.allocator; }

void free_shell_memory(void* block) {
    if (block && globals.allocator) globals.allocator->Free(block);
}

IShellFolder* shell_desktop_folder() { return globals.desktop; }

// ---------------------------------------------------------------------------

win32_shell_dir::win32_shell_dir(IShellFolder* folder, const ITEMIDLIST* absolute, shell_registration* registration)
    : folder_(folder), absolute_(list_bytes(absolute)), registration_(registration) {}

win32_shell_dir::~win32_shell_dir() {
    if (registration_ || registration_id_) watch(nullptr);
    safe_release(folder_);
}

item_id_bytes win32_shell_dir::child_list(const ITEMIDLIST* relative) const {
    return absolute_.substr(0, absolute_.size() - kTerminatorSize) + list_bytes(relative);
}

win32_shell_dir* win32_shell_dir::same_folder() {
    folder_->AddRef();
    return new_shell_dir(folder_, absolute_, *this, kOpenDirNoMemory);
}

i_file* win32_shell_dir::open_file_by_identifier(const file_identifier*, bool) {
    store_error(kOpenFileNotSupported, kShellModuleId, Common::NotSupported);
    return nullptr;
}

i_file* win32_shell_dir::open_file_by_iterator(i_dir::iterator*, bool) {
    return open_file_by_identifier(nullptr, false);
}

i_file* win32_shell_dir::open_file_by_name(const wchar_t*, bool) { return open_file_by_identifier(nullptr, false); }

i_dir* win32_shell_dir::open_child(const ITEMIDLIST* relative) {
    if (relative->mkid.cb == 0) return same_folder();
    IShellFolder* child = nullptr;
    const HRESULT result =
        bind_shell_folder(folder_, relative, __uuidof(IShellFolder), reinterpret_cast<void**>(&child));
    if (FAILED(result) || !child) {
        last_error = hresult_error(kOpenDirBind, result, Common::OpenError);
        return nullptr;
    }
    return new_shell_dir(child, child_list(relative), *this, kOpenDirNoMemory);
}

i_dir* win32_shell_dir::open_dir_by_identifier(const file_identifier* identifier) {
    const ITEMIDLIST* list = identifier_list(identifier);
    if (!list) {
        store_error(kOpenDirNoIdentifier, kShellModuleId, Common::OpenError);
        return nullptr;
    }
    return open_child(list);
}

i_dir* win32_shell_dir::open_dir_by_iterator(i_dir::iterator* entry) {
    auto* own = dynamic_cast<win32_shell_dir::iterator*>(entry);
    const ITEMIDLIST* list = own ? own->entry_list() : nullptr;
    if (!list) {
        store_error(kOpenDirNoEntry, kShellModuleId, Common::OpenError);
        return nullptr;
    }
    return open_child(list);
}

i_dir* win32_shell_dir::open_dir_by_name(const wchar_t* path) {
    if (std::wcscmp(path, L".") == 0) return same_folder();
    if (std::wcscmp(path, L"..") == 0) {
        if (absolute_.size() == kTerminatorSize) return same_folder();
        return open_parent_shell_dir(absolute_list(), *this);
    }
    if (*system_path() == 0) return parse_shell_dir(shell_desktop_folder(), path, false, nullptr, *this);
    return open_dir_by_resolved_name(path);
}

// A name of a folder with a path is resolved by the Win32 folders, so that
// it means what it means to them; a result inside this folder is parsed
// relative to it and keeps this folder's ids.
i_dir* win32_shell_dir::open_dir_by_resolved_name(const wchar_t* name) {
    file_object_ptr<i_dir> base(system_dir());
    if (!base) return nullptr;
    file_object_ptr<i_dir> target(base->open_dir_by_name(name));
    if (!target) {
        last_error = base->take_error();
        return nullptr;
    }
    const std::wstring target_path = target->system_path();
    if (base->relation_to(target.get()) == 1) {
        const size_t base_length = std::wcslen(base->system_path());
        return parse_shell_dir(folder_, target_path.c_str() + base_length, true, absolute_list(), *this);
    }
    return parse_shell_dir(shell_desktop_folder(), target_path.c_str(), false, nullptr, *this);
}

i_dir* win32_shell_dir::open_path_parent(const wchar_t** path) { return open_path_parent_by_name(*this, path); }

// The Win32 folders are opened through a root object of this call's own:
// the process-wide root's error slot belongs to the threads that use it.
i_dir* win32_shell_dir::open_win32_dir(const wchar_t* path) {
    file_object_ptr<win32_dir> root(new_root_dir());
    if (!root) {
        store_error(kSystemDirNoRoot, kShellModuleId, Common::OutOfMemory);
        return nullptr;
    }
    i_dir* opened = root->open_dir_by_name(path);
    last_error = root->take_error();
    return opened;
}

i_dir* win32_shell_dir::system_dir() { return open_win32_dir(system_path()); }

i_dir* win32_shell_dir::open_special_dir(int kind) {
    switch (kind) {
    case entry_kind::computer:
        return parse_shell_dir(shell_desktop_folder(), shell_place::computer, false, nullptr, *this);
    case entry_kind::network:
        return parse_shell_dir(shell_desktop_folder(), shell_place::network, false, nullptr, *this);
    case entry_kind::documents:
        return parse_shell_dir(shell_desktop_folder(), shell_place::documents, false, nullptr, *this);
    case entry_kind::common_app_data: return open_folder_path_kind(CSIDL_COMMON_APPDATA, kind);
    case entry_kind::app_data: return open_folder_path_kind(CSIDL_APPDATA, kind);
    case entry_kind::local_app_data: return open_folder_path_kind(CSIDL_LOCAL_APPDATA, kind);
    case entry_kind::desktop: return open_folder_path_kind(CSIDL_DESKTOPDIRECTORY, kind);
    default: store_error(kSpecialNotServed, kShellModuleId, Common::NotSupported); return nullptr;
    }
}

i_dir* win32_shell_dir::open_folder_path_kind(int csidl, int kind) {
    if (!shell_calls.SHGetFolderPathW) {
        store_error(kSpecialNoFolderPath, kShellModuleId, Common::NotSupported);
        return nullptr;
    }
    wchar_t path[kPathUnits] = {};
    const HRESULT result = shell_calls.SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, path);
    if (SUCCEEDED(result)) return open_dir_by_name(path);
    // The all-users path is the common folder's alone; for the user's own
    // folders it would be a different place, so they fail instead.
    if (kind == entry_kind::common_app_data) return open_all_users_data();
    last_error = hresult_error(kSpecialFolderPath, result, Common::OpenError);
    return nullptr;
}

namespace {

LANGID cached_language = 0xFFFF;

BOOL CALLBACK take_first_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
    *reinterpret_cast<LANGID*>(found) = language;
    return FALSE;
}

BOOL CALLBACK take_first_version(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR found) {
    EnumResourceLanguagesW(module, type, name, take_first_language, found);
    return FALSE;
}

// The language of the shell's own resources, which the shfolder texts
// follow.
LANGID shell_language() {
    if (cached_language != 0xFFFF) return cached_language;
    LANGID language = 0xFFFF;
    const HMODULE shell32 = GetModuleHandleA("shell32");
    if (shell32)
        EnumResourceNamesW(shell32, MAKEINTRESOURCEW(16), take_first_version, reinterpret_cast<LONG_PTR>(&language));
    cached_language = language != 0xFFFF ? language : GetSystemDefaultLangID();
    return cached_language;
}

// The fourth text of the shfolder library's first string block: the name
// of the common application-data folder.  A block is a run of counted
// strings; each length is checked against the resource's size.
bool shfolder_common_data_name(std::wstring& out) {
    if (!globals.shfolder) return false;
    HRSRC found = FindResourceExW(globals.shfolder, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(1), shell_language());
    if (!found) found = FindResourceExW(globals.shfolder, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(1), 1033);
    if (!found) return false;
    const HGLOBAL loaded = LoadResource(globals.shfolder, found);
    const auto* units = static_cast<const WORD*>(loaded ? LockResource(loaded) : nullptr);
    if (!units) return false;
    const size_t total = SizeofResource(globals.shfolder, found) / sizeof(WORD);
    size_t at = 0;
    for (int index = 0; index < 3; ++index) {
        if (at >= total || units[at] > total - at - 1) return false;
        at += 1 + units[at];
    }
    if (at >= total || units[at] > total - at - 1) return false;
    out.assign(reinterpret_cast<const wchar_t*>(units + at + 1), units[at]);
    return true;
}

// Where the user's profile folder name starts, or npos.
size_t profile_name_start(const wchar_t* path, size_t length) {
    size_t start = std::wstring::npos;
    for (size_t i = 0; i < length; ++i) {
        const wchar_t c = path[i];
        const wchar_t following = path[i + 1];
        if ((c == L'/' || c == L':' || c == L'\\') && following != L'/' && following != L'\\') start = i + 1;
    }
    return start;
}

}  // namespace

// The common application-data folder built from the user's profile path
// when the shell cannot say: "All Users" beside the profile, then the
// folder name that shfolder carries.
i_dir* win32_shell_dir::open_all_users_data() {
    wchar_t path[kPathUnits] = {};
    const DWORD length = ExpandEnvironmentStringsW(L"%USERPROFILE%", path, kPathUnits);
    if (length == 0) {
        const DWORD system_error = GetLastError();
        store_error(kAllUsersProfile, kShellModuleId, Common::OpenError);
        last_error.SetWin32Cause(static_cast<int32_t>(system_error));
        return nullptr;
    }
    const size_t used = std::wcslen(path);
    if (length > kPathUnits || used == 0) {
        store_error(kAllUsersProfileLong, kShellModuleId, Common::OpenError);
        return nullptr;
    }
    static constexpr wchar_t kAllUsers[] = L"All Users\\";
    const size_t start = profile_name_start(path, used);
    if (start == std::wstring::npos || start + std::size(kAllUsers) > kPathUnits) {
        store_error(kAllUsersNoComponent, kShellModuleId, Common::OpenError);
        return nullptr;
    }
    std::wstring all_users(path, start);
    all_users += kAllUsers;
    std::wstring name;
    if (!shfolder_common_data_name(name)) {
        store_error(kAllUsersNoText, kShellModuleId, Common::OpenError);
        return nullptr;
    }
    if (all_users.size() + name.size() >= kPathUnits) {
        store_error(kAllUsersLong, kShellModuleId, Common::OpenError);
        return nullptr;
    }
    all_users += name;
    if (i_dir* opened = open_dir_by_name(all_users.c_str())) return opened;
    CreateDirectoryW(all_users.c_str(), nullptr);
    return open_dir_by_name(all_users.c_str());
}

i_dir::iterator* win32_shell_dir::kept_iterator(i_dir::iterator* made) {
    if (!made) {
        store_error(kSelfNoMemory, kShellModuleId, Common::OutOfMemory);
        return nullptr;
    }
    if (made->has_error()) {
        last_error = made->take_error();
        delete made;
        return nullptr;
    }
    clear_error();
    return made;
}

namespace {

// A new one-entry iterator on `folder`, whose reference it takes over; the
// reference goes back when the iterator cannot be made.
win32_shell_dir::iterator* new_entry_iterator(IShellFolder* folder, const ITEMIDLIST* entry, bool validate) {
    auto* made = new (std::nothrow) win32_shell_dir::iterator(folder, entry, validate);
    if (!made) safe_release(folder);
    return made;
}

}  // namespace

i_dir::iterator* win32_shell_dir::find_by_identifier(const file_identifier* identifier) {
    const ITEMIDLIST* list = identifier_list(identifier);
    if (!list) {
        store_error(kFindNoIdentifier, kShellModuleId, Common::OpenError);
        return nullptr;
    }
    folder_->AddRef();
    return kept_iterator(new_entry_iterator(folder_, list, true));
}

i_dir::iterator* win32_shell_dir::find_by_name(const wchar_t* name) {
    ITEMIDLIST* parsed = nullptr;
    const HRESULT result = safe_parse_display_name(folder_, owner_window(), name, &parsed);
    if (FAILED(result) || !parsed) {
        last_error = hresult_error(kFindParse, result, Common::OpenError);
        return nullptr;
    }
    folder_->AddRef();
    win32_shell_dir::iterator* made = new_entry_iterator(folder_, parsed, false);
    free_shell_memory(parsed);
    if (!made) {
        store_error(kFindNoMemory, kShellModuleId, Common::OutOfMemory);
        return nullptr;
    }
    clear_error();
    return made;
}

i_dir::iterator* win32_shell_dir::list_entries() {
    auto* made = new (std::nothrow) normal_iterator(folder_);
    // An empty folder is not a failure: the caller sees the end at once.
    if (made && made->last_error.Code() == Common::EndOfFile) {
        clear_error();
        return made;
    }
    return kept_iterator(made);
}

i_dir::iterator* win32_shell_dir::self_entry() {
    if (absolute_.size() == kTerminatorSize) {
        folder_->AddRef();
        return kept_iterator(new_entry_iterator(folder_, absolute_list(), false));
    }
    item_id_bytes parent, last;
    IShellFolder* parent_folder = bind_parent_folder(absolute_list(), parent, last, *this);
    if (!parent_folder) return nullptr;
    return kept_iterator(new_entry_iterator(parent_folder, as_list(last), false));
}

const wchar_t* win32_shell_dir::system_path() const {
    if (system_path_.empty()) compute_system_path();
    return system_path_.c_str();
}

// Tries, in turn, the folder as a shell link, the path of its ids and its
// parsing name when that is a network path; keeps only drive and network
// paths.  The cache ends in one extra NUL, so it is never empty again.
void win32_shell_dir::compute_system_path() const {
    std::wstring path;
    if (!link_folder_path<IShellLinkW, wchar_t>(folder_, path)) link_folder_path<IShellLinkA, char>(folder_, path);
    if (path.empty()) path = id_list_path(absolute_list());
    if (path.empty()) {
        item_id_bytes parent, last;
        IShellFolder* parent_folder = nullptr;
        if (SUCCEEDED(bind_parent(absolute_list(), parent, last, &parent_folder)) && parent_folder) {
            std::wstring parsing = parsing_name_of(parent_folder, as_list(last));
            safe_release(parent_folder);
            if (parsing.size() >= 3 && is_unc_path(parsing)) path = parsing;
        }
    }
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    if (!is_unc_path(path) && !is_drive_path(path)) path.clear();
    system_path_ = path;
    system_path_ += L'\0';
}

int win32_shell_dir::relation_to(const i_dir* other) {
    if (!other) return 2;
    const ITEMIDLIST* theirs = const_cast<i_dir*>(other)->item_id_list(nullptr, false);
    if (!theirs) return 2;
    const ITEMIDLIST* mine = absolute_list();
    const ITEMIDLIST* a = mine;
    const ITEMIDLIST* b = theirs;
    size_t prefix_bytes = 0;
    for (;; a = next_id(a), b = next_id(b)) {
        if (b->mkid.cb == 0) return a->mkid.cb == 0 && same_item_ids(mine, theirs) ? 0 : 2;
        if (a->mkid.cb == 0) break;
        prefix_bytes += b->mkid.cb;
    }
    const item_id_bytes prefix = list_prefix(theirs, prefix_bytes);
    return same_item_ids(mine, as_list(prefix)) ? 1 : 2;
}

int win32_shell_dir::compare_identifiers(const file_identifier* a, const file_identifier* b) {
    const ITEMIDLIST* first = identifier_list(a);
    const ITEMIDLIST* second = identifier_list(b);
    // The shell would read through a null list.
    if (!first || !second) {
        store_error(kCompareNoList, kShellModuleId, Common::OpenError);
        return kCompareFailed;
    }
    const HRESULT result = safe_compare_ids(folder_, 0, first, second);
    if (FAILED(result)) return kCompareFailed;
    return static_cast<int16_t>(result & 0xFFFF);
}

int win32_shell_dir::volume_kind() {
    file_object_ptr<i_dir> system(system_dir());
    return system ? system->volume_kind() : entry_kind::unknown_drive;
}

void win32_shell_dir::disk_space(uint64_t* total, uint64_t* total_free, uint64_t* available) {
    *total = 0;
    *total_free = 0;
    *available = 0;
    file_object_ptr<i_dir> system(system_dir());
    if (!system) return;
    system->disk_space(total, total_free, available);
    last_error = system->take_error();
}

dir_entry_location win32_shell_dir::resolve_link(const file_identifier* identifier, int flags) {
    const ITEMIDLIST* entry = identifier_list(identifier);
    ULONG attributes = SFGAO_LINK;
    if (!entry || FAILED(safe_get_attributes_of(folder_, 1, &entry, &attributes)) || !(attributes & SFGAO_LINK))
        return i_dir::resolve_link(identifier, flags);
    const std::wstring parsing_name = parsing_name_of(folder_, entry);
    bool found = false;
    ITEMIDLIST* target = resolve_link_target<IShellLinkW, wchar_t>(folder_, entry, parsing_name, flags, found);
    if (!found) target = resolve_link_target<IShellLinkA, char>(folder_, entry, parsing_name, flags, found);
    if (!target) return i_dir::resolve_link(identifier, flags);

    dir_entry_location result{open_parent_shell_dir(target, *this), nullptr};
    if (result.folder) {
        result.identifier = new_list_identifier(list_bytes(last_item_id(target)));
        if (!result.identifier) {
            delete static_cast<file_object*>(result.folder);
            result.folder = nullptr;
            store_error(kLinkNoMemory, kShellModuleId, Common::OutOfMemory);
        }
    }
    free_shell_memory(target);
    return result;
}

const ITEMIDLIST* win32_shell_dir::item_id_list(const file_identifier* identifier, bool relative) {
    if (!identifier) return relative ? nullptr : absolute_list();
    const ITEMIDLIST* list = identifier_list(identifier);
    if (relative || !list) return list;
    scratch_ = child_list(list);
    return as_list(scratch_);
}

dir_entry_location win32_shell_dir::open_item_parent(const ITEMIDLIST* absolute) {
    win32_shell_dir* parent = open_parent_shell_dir(absolute, *this);
    if (!parent) return {nullptr, nullptr};
    return {parent, new_list_identifier(list_bytes(last_item_id(absolute)))};
}

file_identifier* win32_shell_dir::identifier_from_item_id(const ITEMIDLIST* list, bool keep) {
    if (keep) return new_list_identifier(list_bytes(list));
    scratch_ = child_list(list);
    return new_list_identifier(scratch_);
}

void win32_shell_dir::control(control_request& request) {
    switch (request.code) {
    case control_code::set_credentials: {
        file_object_ptr<i_dir> system(system_dir());
        if (!system) {
            if (!static_cast<set_credentials_request&>(request).path) return;
            system.reset(open_win32_dir(L"."));
            if (!system) return;
        }
        system->control(request);
        last_error = system->take_error();
        return;
    }
    case control_code::get_system_path:
        static_cast<system_path_request&>(request).result = system_path();
        clear_error();
        return;
    default: i_dir::control(request);
    }
}
