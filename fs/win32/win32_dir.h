// Win32 folders: the part that both operating-system flavours share and the
// find-data, drive-letter and share iterators.  The flavours, and the
// process-wide root made of one, lie above (fs/system/process_dirs.h).
//
// A folder object holds a resolved path (see fs/win32/win32_path.h) and nothing
// else that ties it to the disk: opening one does not test that the folder
// exists.  Every name or path that a folder receives is resolved against
// its own path first.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/scoped_handle.h"
#include "fs/interfaces/file_object.h"
#include "fs/watch/change_watcher.h"
#include "platform/win32.h"

class win32_file;

// The resolved path that every Win32 folder keeps.
class windows_dir : public rio_dir {
public:
    class root_iterator;

    i_dir* open_dir_by_identifier(const file_identifier* identifier) override;

    // The folder's path ending in '\'; empty for the computer root.
    const std::wstring& path() const { return path_; }

protected:
    explicit windows_dir(std::wstring path) : path_(std::move(path)) {}

    std::wstring path_;
};

class win32_dir : public windows_dir, public nocache_dir, public watch_cookie_holder {
public:
    class iterator;
    class letter_iterator;
    class share_iterator;

    i_file* open_file_by_identifier(const file_identifier* identifier, bool shared) override;
    i_file* open_file_by_iterator(i_dir::iterator* entry, bool shared) override;
    i_file* open_file_by_name(const wchar_t* name, bool shared) override;
    i_dir* open_dir_by_iterator(i_dir::iterator* entry) override;
    rio_dir* open_dir_by_name(const wchar_t* path) override;
    rio_dir* open_path_parent(const wchar_t** path) override;
    i_dir* open_special_dir(int kind) override;
    const wchar_t* system_path() const override { return path_.c_str(); }
    int relation_to(const i_dir* other) override;
    bool is_win32_backed() const override { return true; }
    // Change notifications through the service of fs/watch/change_watcher.h.
    // A change that it lost for want of memory is reported (out of memory)
    // by the subscription's next re-arm or watch.
    void watch(dir_change_callback* callback) override;
    void rearm_watch() override;

    ro_file* open_write_by_identifier(const file_identifier* identifier, bool shared) override;
    ro_file* open_write_by_iterator(i_dir::iterator* entry, bool shared) override;
    rio_file* open_read_write_by_identifier(const file_identifier* identifier, bool shared) override;
    rio_file* open_read_write_by_iterator(i_dir::iterator* entry, bool shared) override;
    rio_file* open_read_write_by_name(const wchar_t* name, bool shared) override;
    rio_file* create_file(const wchar_t* name, bool shared, security_provider* security) override;
    o_file* open_write_by_name(const wchar_t* name, bool shared) override;

    win32_nocache_file* create_nocache_file(const wchar_t* name) override;

    // Answers "SPWD", "GSYP" and "NCDR"; other codes are not supported.
    void control(control_request& request) override;

    // The flavour's operations on the system.
    virtual int module_file_name(wchar_t* buffer, int size) = 0;
    // A new folder object for `path` resolved against this folder; null on
    // failure with the reason in this folder's slot.
    virtual win32_dir* new_dir_object(const wchar_t* path) = 0;
    // CreateFile on a name of this folder; null on failure with the reason
    // stored.  Success leaves the slot alone.
    virtual HANDLE native_open(const wchar_t* name, security_provider* security, DWORD access, DWORD share,
                               DWORD disposition, DWORD flags) = 0;
    virtual HANDLE change_handle() = 0;
    virtual void connect_network(const wchar_t* user, const wchar_t* password, HWND owner) = 0;
    // Whether the first n units of a and b are equal ignoring case.
    virtual bool names_equal(const wchar_t* a, const wchar_t* b, uint32_t n) = 0;
    // A new iterator standing before the first drive letter.
    virtual letter_iterator* new_letter_iterator();

    bool resolve(std::wstring& out, const wchar_t* path) const;

    // What the flavours' operations that make iterators share.  A null
    // iterator is out of memory, stored at `no_memory_site` under the
    // flavour's `module_id`.
    // A found entry: the iterator when it holds no error, else its error in
    // this folder's slot and null.
    i_dir::iterator* adopt_found(i_dir::iterator* made, uint32_t no_memory_site, uint32_t module_id);
    // A listing: as adopt_found, but a listing already at its end (an empty
    // folder) is returned, and the slot is cleared.
    i_dir::iterator* adopt_listing(iterator* made, uint32_t no_memory_site, uint32_t module_id);
    // The computer root's entry for one drive letter.
    i_dir::iterator* find_drive_entry(wchar_t letter, uint32_t no_memory_site, uint32_t module_id);
    // The computer root's listing, on its first drive letter.
    i_dir::iterator* list_drives(uint32_t no_memory_site, uint32_t module_id);

    // Ends the change-watch subscription.  Flavours call it first thing in
    // their destructors, while the object is still whole: until then a
    // watcher thread may be opening "." on it.
    void end_watch() {
        if (watch_cookie_ != 0) watch(nullptr);
    }

    // The common open of files; the share mode follows from access and
    // `shared`.  Clears this folder's slot on success.
    win32_file* open_file(const wchar_t* name, security_provider* security, DWORD access, bool shared,
                          DWORD disposition);
    win32_file* open_iterator_file(i_dir::iterator* entry, DWORD access, bool shared);
    win32_file* open_identifier_file(const file_identifier* identifier, DWORD access, bool shared);

protected:
    explicit win32_dir(std::wstring path) : windows_dir(std::move(path)) {}

    uint32_t sector_size_ = 0;  // 0 until the flavour has asked the volume
};

// The entry name held by an identifier of a Win32 folder; null for a null
// identifier or one that another kind of folder made.
const wchar_t* win32_identifier_name(const file_identifier* identifier);

// The base of the flavours' find iterators: the current entry's find data.
// While an error is pending, or without a search, the accessors answer
// their empty values.
class win32_dir::iterator : public i_dir::iterator {
public:
    const wchar_t* name() override;
    const wchar_t* short_name() override;
    uint64_t size() override;
    int64_t last_write_time() override;
    int64_t creation_time() override;
    int64_t last_access_time() override;
    uint32_t attributes() override;
    bool is_hidden() override;
    int subfolder_hint() override { return network_ ? 2 : 1; }

    // "." or "..", which listings never show.
    bool is_dot_entry() const;
    // Nothing pending but possibly the end of the listing.
    bool is_ok_or_end() const;

protected:
    iterator() = default;
    bool has_entry() const { return is_ok() && find_handle_; }

    bool network_ = false;
    WIN32_FIND_DATAW find_data_{};
    Windows::ScopedFindHandle find_handle_;
};

// The drive letters of the computer root.
class win32_dir::letter_iterator : public i_dir::iterator {
public:
    letter_iterator();

    // Makes `letter` (either case) current; end-of-file when there is no
    // such drive.
    void position(wchar_t letter);

    void next() override;
    file_identifier* identifier() override;
    const wchar_t* name() override;
    uint64_t size() override { return 0; }
    int kind() override;
    int subfolder_hint() override { return 2; }

private:
    bool drive_present(wchar_t letter) const;

    uint32_t drive_mask_;
    int kind_cache_ = 0;
    wchar_t name_[3];
};

// The one entry that stands for a share (\\server\share); the flavours make
// its identifier.
class win32_dir::share_iterator : public i_dir::iterator {
public:
    // `long_path` is \\?\UNC\server\share; the entry is named after the share.
    explicit share_iterator(const std::wstring& long_path);

    void next() override;
    const wchar_t* name() override { return is_ok() ? name_.c_str() : nullptr; }
    uint64_t size() override { return 0; }
    int kind() override { return entry_kind::share; }
    int subfolder_hint() override { return 2; }

protected:
    std::wstring name_;
};

// The one entry that stands for the computer itself.
class windows_dir::root_iterator : public i_dir::iterator {
public:
    void next() override;
    file_identifier* identifier() override { return nullptr; }
    const wchar_t* name() override { return L""; }
    uint64_t size() override { return 0; }
    int kind() override { return entry_kind::computer; }
};

// What the Win32 folders and the shell folder reach through the folder above
// the flavours (fs/system), which installs it at start-up.  Null until then.
struct win32_system_hooks {
    // A new computer root of the platform's flavour, owned by the caller.
    win32_dir* (*new_root_dir)();
    // A new shell-namespace root (fs/shell), which names the application-data
    // folders, owned by the caller: for code that must not share the
    // process-wide root's slot.  Null when the shell cannot be reached or
    // memory runs out.
    i_dir* (*new_shell_root_dir)();
};
extern win32_system_hooks system_hooks;

// A new computer root of the platform's flavour, owned by the caller: for
// code that must not share the process-wide root's error slot.  Null when
// it cannot be allocated.
win32_dir* new_root_dir();
// The window that network prompts belong to.
HWND owner_window();

// "SPWD": connects the network share of this folder, or of `path` resolved
// against it, with the given credentials.
struct set_credentials_request : control_request {
    const wchar_t* user;
    const wchar_t* password;
    const wchar_t* path;  // null: this folder
};

// "GSYP": the folder's system path.
struct system_path_request : control_request {
    uint32_t unused[2];
    const wchar_t* result;
};

// "NCDR": the folder's unbuffered-file face.
struct nocache_dir_request : control_request {
    nocache_dir* result;
};

// The requests that both flavours answer in their control.

// "PDRN": renames `from` to `to` at the next start of the system, or
// deletes it then when `to` is null.  Both are resolved against the folder;
// UNC paths are refused.
struct rename_at_reboot_request : control_request {
    const wchar_t* from;
    const wchar_t* to;
};

// "GFST": the file-system name of the folder's volume ("NTFS", "FAT32", ...).
struct file_system_name_request : control_request {
    wchar_t name[64];
};
