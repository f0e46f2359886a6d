// The folder that stands on the shell namespace instead of on paths: each
// object wraps one IShellFolder and that folder's absolute item-id list
// (counted from the desktop).  It reaches the places that have no path (the
// computer, the network, the documents folder) and the well-known folders.
// Files are never opened through it; system_dir() gives the Win32 folder of
// its path for that.
//
// Item-id lists are kept as byte strings that include their two-byte
// terminator, so the desktop's list is the terminator alone.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/error.h"
#include "fs/interfaces/file_object.h"
#include "platform/win32.h"

struct shell_registration;  // a callback's registration with the notification thread

// The shell and COM functions this folder calls, bound at the shell root's
// first use.  The shell ones are optional (null when absent); the COM ones
// are required for the root to exist.  A plain table so a test can replace
// an entry.
struct shell_entry_points {
    BOOL(WINAPI* SHGetPathFromIDListW)(PCIDLIST_ABSOLUTE, LPWSTR);
    BOOL(WINAPI* ILIsEqual)(PCIDLIST_ABSOLUTE, PCIDLIST_ABSOLUTE);
    ULONG(WINAPI* SHChangeNotifyRegister)(HWND, int, LONG, UINT, int, const SHChangeNotifyEntry*);
    BOOL(WINAPI* SHChangeNotifyDeregister)(ULONG);
    HANDLE(WINAPI* SHChangeNotification_Lock)(HANDLE, DWORD, PIDLIST_ABSOLUTE**, LONG*);
    BOOL(WINAPI* SHChangeNotification_Unlock)(HANDLE);
    HRESULT(WINAPI* SHGetFolderPathW)(HWND, int, HANDLE, DWORD, LPWSTR);

    HRESULT(WINAPI* OleInitialize)(LPVOID);
    void(WINAPI* OleUninitialize)();
    HRESULT(WINAPI* CoInitialize)(LPVOID);
    void(WINAPI* CoUninitialize)();
    HRESULT(WINAPI* CoCreateInstance)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
    HRESULT(WINAPI* VariantChangeType)(VARIANTARG*, const VARIANTARG*, USHORT, VARTYPE);
    HRESULT(WINAPI* VariantClear)(VARIANTARG*);
};
extern shell_entry_points shell_calls;

// An item-id list as a byte string, terminator included.
using item_id_bytes = std::string;

class win32_shell_dir : public i_dir {
public:
    class iterator;
    class normal_iterator;

    // Takes over the caller's reference to `folder`; copies `absolute`
    // (terminator included).
    win32_shell_dir(IShellFolder* folder, const ITEMIDLIST* absolute, shell_registration* registration);
    ~win32_shell_dir() override;

    i_file* open_file_by_identifier(const file_identifier* identifier, bool shared) override;
    i_file* open_file_by_iterator(i_dir::iterator* entry, bool shared) override;
    i_file* open_file_by_name(const wchar_t* name, bool shared) override;
    i_dir* open_dir_by_identifier(const file_identifier* identifier) override;
    i_dir* open_dir_by_iterator(i_dir::iterator* entry) override;
    i_dir* open_dir_by_name(const wchar_t* path) override;
    i_dir* open_path_parent(const wchar_t** path) override;
    i_dir* system_dir() override;
    i_dir* open_special_dir(int kind) override;
    i_dir::iterator* find_by_identifier(const file_identifier* identifier) override;
    i_dir::iterator* find_by_name(const wchar_t* name) override;
    i_dir::iterator* list_entries() override;
    i_dir::iterator* self_entry() override;
    // Empty for a place outside the file system.
    const wchar_t* system_path() const override;
    int relation_to(const i_dir* other) override;
    int compare_identifiers(const file_identifier* a, const file_identifier* b) override;
    int volume_kind() override;
    void disk_space(uint64_t* total, uint64_t* total_free, uint64_t* available) override;
    bool is_win32_backed() const override { return true; }
    void watch(dir_change_callback* callback) override;
    void rearm_watch() override;
    dir_entry_location resolve_link(const file_identifier* identifier, int flags) override;
    const ITEMIDLIST* item_id_list(const file_identifier* identifier, bool relative) override;
    dir_entry_location open_item_parent(const ITEMIDLIST* absolute) override;
    IShellFolder* shell_folder() override { return folder_; }

    // A new identifier for `list`: the list itself when `keep` is set, else
    // this folder's list followed by it.
    virtual file_identifier* identifier_from_item_id(const ITEMIDLIST* list, bool keep);

    // Answers "SPWD" (through the Win32 folder of its path) and "GSYP".
    void control(control_request& request) override;

    const ITEMIDLIST* absolute_list() const { return as_list(absolute_); }
    static const ITEMIDLIST* as_list(const item_id_bytes& bytes) {
        return reinterpret_cast<const ITEMIDLIST*>(bytes.data());
    }

private:
    // This folder's list without its terminator, followed by `relative`.
    item_id_bytes child_list(const ITEMIDLIST* relative) const;
    // A second object for this same folder.
    win32_shell_dir* same_folder();
    i_dir* open_child(const ITEMIDLIST* relative);
    i_dir* open_dir_by_resolved_name(const wchar_t* name);
    i_dir* open_win32_dir(const wchar_t* path);
    i_dir* open_folder_path_kind(int csidl, int kind);
    i_dir* open_all_users_data();
    void compute_system_path() const;
    i_dir::iterator* kept_iterator(i_dir::iterator* made);

    IShellFolder* folder_;
    item_id_bytes absolute_;
    item_id_bytes scratch_;
    mutable std::wstring system_path_;
    uint32_t registration_id_ = 0;
    shell_registration* registration_;
};

// The desktop, made at the first call; null when the shell cannot be
// reached (the next call tries again).  Deleted at exit.
win32_shell_dir* shell_root_dir();
// The shell allocator and the desktop folder, null before the root exists.
IMalloc* shell_allocator();
IShellFolder* shell_desktop_folder();

// ---------------------------------------------------------------------------
// Shared routines of the shell folder, its iterators and its notifications.

// Every call into shell code goes through one of these.
HRESULT safe_query_interface(IUnknown* object, REFIID iid, void** out);
HRESULT safe_release(IUnknown* object);
HRESULT safe_parse_display_name(IShellFolder* folder, HWND owner, const wchar_t* name, ITEMIDLIST** out);
HRESULT safe_enum_objects(IShellFolder* folder, HWND owner, DWORD flags, IEnumIDList** out);
HRESULT safe_bind_to_object(IShellFolder* folder, const ITEMIDLIST* list, REFIID iid, void** out);
HRESULT safe_compare_ids(IShellFolder* folder, LPARAM how, const ITEMIDLIST* a, const ITEMIDLIST* b);
HRESULT safe_get_attributes_of(IShellFolder* folder, UINT count, const ITEMIDLIST** lists, ULONG* attributes);
HRESULT safe_get_ui_object_of(IShellFolder* folder, HWND owner, const ITEMIDLIST* list, REFIID iid, void** out);
HRESULT safe_get_display_name_of(IShellFolder* folder, const ITEMIDLIST* list, DWORD flags, STRRET* out);
HRESULT safe_enum_next(IEnumIDList* enumerator, ITEMIDLIST** out);

// COM for the calling thread, once, kept until the thread ends; false when
// this thread was given it before or it cannot be had.
bool initialise_thread_com();
// Runs `call`; when the thread has no COM, gives it COM and runs it again.
template <class Call>
HRESULT call_with_com(Call&& call) {
    HRESULT result = call();
    if (result == CO_E_NOTINITIALIZED && initialise_thread_com()) result = call();
    return result;
}

// Binds without a bind context, giving the thread COM when it lacks it.
HRESULT bind_shell_folder(IShellFolder* parent, const ITEMIDLIST* list, REFIID iid, void** out);
// The folder that holds the list's last id (a new reference), with the
// parent's list and the last id (each terminated); null with 0x40007 in
// `target` on failure.
IShellFolder* bind_parent_folder(const ITEMIDLIST* absolute, item_id_bytes& parent, item_id_bytes& last,
                                 file_object& target);
win32_shell_dir* open_parent_shell_dir(const ITEMIDLIST* absolute, file_object& target);
// Parses `text` in `base` and opens the result; the new list is `base_list`
// followed by the parsed one when `relative` is set, else the parsed one.
win32_shell_dir* parse_shell_dir(IShellFolder* base, const wchar_t* text, bool relative, const ITEMIDLIST* base_list,
                                 file_object& target);
// A record of `default_code`, or of the mapped Win32 code inside the
// HRESULT, with the HRESULT as its cause.
Common::Error hresult_error(uint32_t location_id, HRESULT result, uint32_t default_code);

uint32_t item_id_list_size(const ITEMIDLIST* list);
const ITEMIDLIST* last_item_id(const ITEMIDLIST* list);
void strret_to_text(STRRET* value, const ITEMIDLIST* list, std::wstring& out);
// Whether two absolute lists name the same item (ILIsEqual, else bytes).
bool same_item_ids(const ITEMIDLIST* a, const ITEMIDLIST* b);

// Frees memory that the shell allocated (lists, texts); null does nothing.
void free_shell_memory(void* block);

// The parsing names of the places that have no path.
namespace shell_place {
constexpr wchar_t computer[] = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
constexpr wchar_t network[] = L"::{208D2C60-3AEA-1069-A2D7-08002B30309D}";
constexpr wchar_t documents[] = L"::{450D8FBA-AD25-11D0-98A8-0800361B1103}";
}  // namespace shell_place

// The module id of the shell folder's error records.
constexpr uint32_t kShellModuleId = 0xE7E1FEA8;
