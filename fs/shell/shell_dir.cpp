#include "fs/shell/shell_dir.h"

#include <cwchar>
#include <iterator>
#include <new>

#include "fs/shell/shell_com.h"
#include "fs/shell/shell_globals.h"
#include "fs/shell/shell_iterator.h"
#include "fs/shell/shell_library.h"
#include "fs/shell/shell_links.h"
#include "fs/shell/shell_resources.h"
#include "fs/shell/shell_sites.h"
#include "fs/win32/win32_dir.h"

using namespace shell_sites;

namespace {

constexpr UINT kPathUnits = MAX_PATH;
// compare_identifiers' answer when the lists cannot be compared: no sign of
// a comparison, and never "equal".
constexpr int kCompareFailed = -2;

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

std::wstring id_list_path(const ITEMIDLIST* list) {
    if (shell_calls.SHGetPathFromIDListW) {
        wchar_t path[kPathUnits] = {};
        return shell_calls.SHGetPathFromIDListW(list, path) ? std::wstring(path) : std::wstring();
    }
    char narrow[kPathUnits] = {};
    return shell_calls.SHGetPathFromIDListA(list, narrow) ? ansi_shell_text(narrow) : std::wstring();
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
    if (!path) {
        store_error(kOpenDirNoName, kShellModuleId, Common::OpenError);
        return nullptr;
    }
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

i_dir::iterator* win32_shell_dir::kept_iterator(i_dir::iterator* made, uint32_t no_memory_site) {
    if (!made) {
        store_error(no_memory_site, kShellModuleId, Common::OutOfMemory);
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
    return kept_iterator(new_entry_iterator(folder_, list, true), kFindNoMemory);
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
    return kept_iterator(made, kFindNoMemory);
}

i_dir::iterator* win32_shell_dir::list_entries() {
    auto* made = new (std::nothrow) normal_iterator(folder_);
    // An empty folder is not a failure: the caller sees the end at once.
    if (made && made->last_error.Code() == Common::EndOfFile) {
        clear_error();
        return made;
    }
    return kept_iterator(made, kListNoMemory);
}

i_dir::iterator* win32_shell_dir::self_entry() {
    if (absolute_.size() == kTerminatorSize) {
        folder_->AddRef();
        return kept_iterator(new_entry_iterator(folder_, absolute_list(), false), kSelfNoMemory);
    }
    item_id_bytes parent, last;
    IShellFolder* parent_folder = bind_parent_folder(absolute_list(), parent, last, *this);
    if (!parent_folder) return nullptr;
    return kept_iterator(new_entry_iterator(parent_folder, as_list(last), false), kSelfNoMemory);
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
    read_link_folder_path(folder_, path);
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
