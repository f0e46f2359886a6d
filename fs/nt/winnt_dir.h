// The Win32 folder of the NT family: wide calls, always on the long path
// form ("\\?\C:\..." and "\\?\UNC\server\share\..."), with the Wow64
// file-system redirection off around each call, plus what only NT offers:
// hard links, junctions and file security.
#pragma once

#include <cstdint>
#include <string>

#include "fs/win32/flavoured_dir.h"
#include "fs/win32/nt_native.h"

class winnt_dir : public flavoured_dir<winnt_dir, wchar_t> {
public:
    class iterator;
    class share_iterator;
    class volume_self_iterator;

    // `path` in resolved form; empty for the computer root.
    explicit winnt_dir(std::wstring path) : flavoured_dir(std::move(path)) {}
    ~winnt_dir() override;

    // A volume (\\?\Volume{...}\) is an entry of its own.
    i_dir::iterator* self_entry() override;
    // -1, 0 or 1 by the system's case-insensitive order; -2 when the
    // identifiers cannot be compared.
    int compare_identifiers(const file_identifier* a, const file_identifier* b) override;
    // The volume that holds the folder (fs/nt/winnt_volume.cpp).  Only a volume
    // root has a label: any other folder answers the system's refusal.
    int volume_kind() override;
    void disk_space(uint64_t* total, uint64_t* total_free, uint64_t* available) override;
    void volume_label(wchar_t* buffer, int size) override;
    // Where the entry (null: the folder itself) finally lives, links and
    // junctions followed (fs/nt/winnt_control.cpp).
    dir_entry_location resolve_link(const file_identifier* identifier, int flags) override;
    // Answers "PDRN", "BKUP", "RSTR", "SRSQ", "CMPR", "CRPT" and "GFST"
    // (fs/nt/winnt_control.h), then those of every Win32 folder.
    void control(control_request& request) override;

    void create_hard_link(const wchar_t* new_name, const wchar_t* existing) override;
    void create_junction(const wchar_t* name, const wchar_t* target, uintptr_t, uintptr_t) override;
    void create_dir(const wchar_t* name, security_provider* security) override;
    void set_security(const wchar_t* name, security_provider* security) override;

    HANDLE native_open(const wchar_t* name, security_provider* security, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags) override;
    HANDLE change_handle() override;
    void connect_network(const wchar_t* user, const wchar_t* password, HWND owner) override;
    bool names_equal(const wchar_t* a, const wchar_t* b, uint32_t n) override;
    uint32_t sector_size() override;

    // Asked before every system call on a path; when it refuses, the
    // operation returns its empty result and leaves the slot as it was.
    virtual bool allow_path(const std::wstring& long_path);

    // The long form of a name of this folder, without a trailing '\' but
    // for a volume root (\\?\C:\ and \\?\Volume{...}\; without the '\' the
    // name is the volume device).
    bool long_path(std::wstring& out, const wchar_t* name) const;
    // The long form of this folder's own path, ending in '\'.
    bool long_folder_path(std::wstring& out) const;
    // The long form of the root of the folder's volume, ending in '\'.
    // Memory that runs out throws std::bad_alloc, never taken for a volume
    // without a root.
    bool volume_root_path(std::wstring& out) const;

    // What the operations shared with the 9x folder take from this flavour
    // (fs/win32/flavoured_dir.h).
    using call_guard = wow64_redirection_guard;
    static const flavour_calls<wchar_t>& calls();
    bool system_path(std::wstring& out, const wchar_t* name) const { return long_path(out, name); }
    bool system_folder_path(std::wstring& out) const { return long_folder_path(out); }
    bool identifier_path(std::wstring& out, const the_identifier& identifier) const {
        return long_path(out, identifier.name());
    }

private:
    // Stores an open error with the system's failure as cause; {null, null}.
    dir_entry_location resolve_failure(uint32_t location_id, DWORD failure);
    // connect_network's steps, inside its out-of-memory report.
    void connect_share(const wchar_t* user, const wchar_t* password, HWND owner);
    // The control requests, one each.
    void answer_control(control_request& request);
    void rename_at_reboot(const control_request& request);
    void backup_entry(const control_request& request);
    void restore_entry(const control_request& request);
    void write_security_blob(const control_request& request);
    void set_folder_compression(const control_request& request);
    void set_encryption(const control_request& request);
    void read_file_system_name(control_request& request);
};

// Made once, in fs/nt/winnt_iterator.cpp, where the iterators are whole.
extern template class flavoured_dir<winnt_dir, wchar_t>;

// The NT native form of a long path: \\?\C:\x becomes \??\C:\x.
std::wstring native_path(const std::wstring& long_path);

// Creates the hard link `new_native` to `existing_native` through the NT
// native calls, for systems without CreateHardLinkW.  Memory that runs out
// throws std::bad_alloc.
bool nt_create_hard_link(const wchar_t* new_native, const wchar_t* existing_native);

// Whether a resolved path names a volume by itself: \\?\Volume{...}\.
bool is_volume_name_path(const std::wstring& resolved);

// Whether a long path is exactly the root of a share: \\?\UNC\server\share.
bool is_share_root_path(const std::wstring& long_path);
