// The shell folder's iterators: `iterator` stands on one entry (found by
// identifier or name, or a folder's own entry), `normal_iterator` walks a
// folder's contents through the shell's enumerator.  Both answer from the
// shell's attributes and display names of the current entry, asking the
// shell once per entry for every attribute the accessors need; names, kind
// and size are fetched on first request and cached until the entry changes.
#pragma once

#include <cstdint>
#include <string>

#include "fs/shell/shell_dir.h"

class win32_shell_dir::iterator : public i_dir::iterator {
public:
    // Takes over the caller's reference to `folder` and copies `entry`
    // (null: no entry).  With `validate`, an entry that the shell does not
    // confirm leaves 0x40007 pending; removable, remote, CD-ROM and unknown
    // drives are not asked, so that no medium is touched.
    iterator(IShellFolder* folder, const ITEMIDLIST* entry, bool validate);
    ~iterator() override;

    // A one-entry iterator cannot move: not supported.
    void next() override;
    file_identifier* identifier() override;
    const wchar_t* name() override;
    const wchar_t* short_name() override { return nullptr; }
    const wchar_t* display_name() override;
    uint64_t size() override;
    int kind() override;
    bool is_hidden() override;
    int subfolder_hint() override;

    // The current entry's list relative to the folder; null without one.
    const ITEMIDLIST* entry_list() const { return has_entry() ? entry_ : nullptr; }

protected:
    bool has_entry() const { return is_ok() && entry_ != nullptr; }
    // Makes `entry` (copied; null: none) the current entry and asks its
    // attributes; answers the shell's result.
    HRESULT set_entry(const ITEMIDLIST* entry);
    uint32_t attributes_of_entry() const { return attributes_; }

    IShellFolder* folder_;

private:
    void free_entry();
    const wchar_t* cached_name(std::wstring& cache, DWORD flags);
    int folder_kind();

    int kind_ = 0;
    ITEMIDLIST* entry_ = nullptr;
    std::wstring name_;
    std::wstring display_name_;
    uint32_t attributes_ = 0;
    uint32_t requested_ = 0;
    IShellFolder2* details_ = nullptr;
    uint64_t size_ = UINT64_MAX;
};

class win32_shell_dir::normal_iterator : public win32_shell_dir::iterator {
public:
    // Takes a reference of its own to `folder` and stands on its first
    // entry, or holds end-of-file for an empty folder.
    explicit normal_iterator(IShellFolder* folder);
    ~normal_iterator() override;

    // Entries that are neither file-system items nor their ancestors are
    // passed over.
    void next() override;

private:
    IEnumIDList* enumerator_ = nullptr;
};

// The entry kind of a folder from its parsing name: a drive root by its
// drive type, \\server, \\server\share, the computer, the network and the
// documents folder by their class ids (any case); anything else a folder.
int shell_folder_kind(const wchar_t* parsing_name);
