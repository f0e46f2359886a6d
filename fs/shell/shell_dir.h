// The folder that stands on the shell namespace instead of on paths: each
// object wraps one IShellFolder and that folder's absolute item-id list
// (counted from the desktop).  It reaches the places that have no path (the
// computer, the network, the documents folder) and the well-known folders.
// Files are never opened through it; system_dir() gives the Win32 folder of
// its path for that.
//
// Item-id lists are byte strings (fs/shell/item_ids.h).
#pragma once

#include <cstdint>
#include <string>

#include "fs/interfaces/file_object.h"
#include "fs/shell/item_ids.h"
#include "platform/win32.h"

struct shell_registration;  // a callback's registration with the notification thread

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
    // `made`, or null with its error (out of memory at `no_memory_site`
    // when it is null) taken into this folder's slot.
    i_dir::iterator* kept_iterator(i_dir::iterator* made, uint32_t no_memory_site);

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
// A new object of the desktop, owned by the caller, whose slot no other
// thread writes; null when the shell cannot be reached or memory runs out.
i_dir* new_shell_root_dir();

// ---------------------------------------------------------------------------
// The opening of shell folders, shared by the folder, its iterators and its
// notifications.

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

// The parsing names of the places that have no path.
namespace shell_place {
constexpr wchar_t computer[] = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
constexpr wchar_t network[] = L"::{208D2C60-3AEA-1069-A2D7-08002B30309D}";
constexpr wchar_t documents[] = L"::{450D8FBA-AD25-11D0-98A8-0800361B1103}";
}  // namespace shell_place
