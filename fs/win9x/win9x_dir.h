// The Win32 folder of the Windows 9x family: the NT folder's behaviour over
// the ANSI ("A") functions.
//
// Every path is resolved as a UTF-16 path and then converted to the ANSI
// code page, at most 260 bytes; a path that does not convert, or whose
// ANSI form would name another file, fails before any system call.  Names that come back are converted to UTF-16, and
// an entry whose name does not convert is never listed.  There are no long path forms, no redirection guard, no hard
// links, junctions, file security, owners, reparse targets or link resolution; of the control requests only "PDRN"
// (through the [rename] section of wininit.ini) and "GFST" are answered here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "fs/win32/flavoured_dir.h"

class win9x_dir : public flavoured_dir<win9x_dir, char> {
public:
    class iterator;
    class share_iterator;

    // `path` in resolved form; empty for the computer root.
    explicit win9x_dir(std::wstring path) : flavoured_dir(std::move(path)) {}
    ~win9x_dir() override { end_watch(); }

    // -1, 0 or 1 by the system's case-insensitive order of the ANSI names;
    // -2, with the reason in the slot, when they cannot be compared.
    int compare_identifiers(const file_identifier* a, const file_identifier* b) override;
    int volume_kind() override;
    void disk_space(uint64_t* total, uint64_t* total_free, uint64_t* available) override;
    void volume_label(wchar_t* buffer, int size) override;
    // Answers "PDRN" and "GFST", then those of every Win32 folder.
    void control(control_request& request) override;

    HANDLE native_open(const wchar_t* name, security_provider* security, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags) override;
    HANDLE change_handle() override;
    void connect_network(const wchar_t* user, const wchar_t* password, HWND owner) override;
    // Memory that runs out gives false and out of memory in the slot.
    bool names_equal(const wchar_t* a, const wchar_t* b, uint32_t n) override;
    uint32_t sector_size() override;

    virtual void connect_network_ansi(const char* user, const char* password, HWND owner);
    // Asked before the system calls that the NT folder gates; answers true.
    virtual bool allow_path(const std::string& ansi_path);

    // The ANSI form of a name or path of this folder, without a trailing
    // '\' except for a drive root (X:\); a UNC path as \\server\share\....
    // False when it does not fit in 260 bytes or its ANSI form is not the
    // same name (a character the code page lacks).
    bool ansi_path(std::string& out, const wchar_t* name) const;
    // This folder's own ANSI path, ending in '\'.
    bool ansi_folder_path(std::string& out) const;
    // The ANSI path of the root of the folder's drive or share, ending in '\'.
    bool ansi_root_path(std::string& out) const;

    // What the operations shared with the NT folder take from this flavour
    // (fs/win32/flavoured_dir.h).  The 9x family has no file security, so
    // create_dir does not use its provider.
    using call_guard = no_call_guard;
    static const flavour_calls<char>& calls();
    bool system_path(std::string& out, const wchar_t* name) const { return ansi_path(out, name); }
    bool system_folder_path(std::string& out) const { return ansi_folder_path(out); }
    // The folder's path followed by the identifier's ANSI bytes.
    bool identifier_path(std::string& out, const the_identifier& identifier) const;

private:
    void read_disk_space(uint64_t* total, uint64_t* total_free, uint64_t* available);
    void connect_share(const char* user, const char* password, HWND owner);
    void answer_control(control_request& request);
    void rename_at_reboot(const control_request& request);
    void read_file_system_name(control_request& request);
};

// Lists the entries that match an ANSI pattern (a folder followed by '*',
// or one entry's path).  "." and "..", and entries whose names do not
// convert to UTF-16, never appear.
class win9x_dir::iterator : public win32_dir::iterator {
public:
    iterator(win9x_dir& folder, const std::string& pattern);

    void next() override;
    file_identifier* identifier() override;
    int kind() override;

    // Takes the system's find data as the current entry; false, with the
    // UTF-16 find data zeroed, when a name does not convert.
    bool convert_find_data(const WIN32_FIND_DATAA& data);

private:
    bool is_listed() const { return find_data_.cFileName[0] != 0 && !is_dot_entry(); }

    std::string narrow_name_;  // the current entry's name as the system gave it
};

// The one entry that stands for a share (\\server\share).
class win9x_dir::share_iterator : public win32_dir::share_iterator {
public:
    // `ansi_path` is \\server\share; the entry is named after the share.
    explicit share_iterator(const std::string& ansi_path);

    file_identifier* identifier() override;

private:
    std::string narrow_name_;
};

// Made once, in fs/win9x/win9x_dir_iterator.cpp.
extern template class flavoured_dir<win9x_dir, char>;

// The ANSI name held in the raw bytes of an identifier that this flavour
// made: up to its terminator, never past the identifier's byte count.
std::string_view raw_ansi_name(const the_identifier& identifier);

// The 9x file I/O error: the function label and the ANSI file name, both as
// narrow fields ("function", "filename"), with no text of its own.
extern const Common::ErrorRecordOps win9x_file_error_record_ops;
Common::Error make_win9x_file_error(uint32_t location_id, uint32_t module_id, uint32_t code, const char* label,
                                    const char* file_name);
// The record for the thread's last Win32 error, mapped with `default_code`
// and attached as the cause.
Common::Error last_error_record_ansi(uint32_t location_id, const char* label, const std::string& file_name,
                                     uint32_t default_code);

// The share that `local_path` (a drive such as "Q:") is connected to, as
// get_connection_name (fs/nt/network.h) answers it, in ANSI text.
uint32_t get_connection_name_ansi(const char* local_path, std::string* out);

// Every ANSI path of the 9x folder fits in this many bytes, terminator
// included.
constexpr int kAnsiPathBytes = 260;
// `units` units of the text (-1: through its terminator) converted into
// `bytes` of a buffer: false when it does not fit or its ANSI form is other
// text.  Memory that runs out throws std::bad_alloc.
bool narrow_exactly(const wchar_t* text, int units, char* buffer, int size, int& bytes);

// Whether the text is exactly the root of a share: \\server\share.  ANSI
// text is read by character: a double-byte character of `code_page` may
// end in the byte of '\'.
bool is_share_root_ansi(const std::string& path, UINT code_page = CP_ACP);
// Where the first '\' at or after `from` (a character boundary) stands,
// npos without one; and the last '\'.
size_t find_separator_ansi(const std::string& text, size_t from, UINT code_page = CP_ACP);
size_t find_last_separator_ansi(const std::string& text, UINT code_page = CP_ACP);

// The ANSI system calls that not every 9x system has, or that live in a
// library the program does not import; bound at first use, replaceable by
// tests.  An absent network call answers ERROR_NOT_SUPPORTED.
struct win9x_entry_points {
    BOOL(WINAPI* get_disk_free_space_ex)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    DWORD(WINAPI* get_universal_name)(LPCSTR local_path, DWORD level, LPVOID buffer, LPDWORD size);
    DWORD(WINAPI* add_connection3)(HWND owner, LPNETRESOURCEA resource, LPCSTR password, LPCSTR user, DWORD flags);
};
win9x_entry_points& win9x_entry();
