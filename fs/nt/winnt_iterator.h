// The iterators of the NT folder: the find iterator with every entry field,
// and the one-entry iterators that stand for a share or a volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fs/nt/winnt_dir.h"

// Lists the entries that match a long-path pattern (a folder followed by
// '*', or one entry's path).  "." and ".." never appear.  Answers that cost
// a system call (owner, reparse target) are kept for the current entry.
class winnt_dir::iterator : public win32_dir::iterator {
public:
    iterator(winnt_dir& folder, const std::wstring& pattern);
    ~iterator() override = default;

    void next() override;
    file_identifier* identifier() override;
    uint64_t stored_size() override;
    int kind() override;
    const wchar_t* owner() override;
    uint32_t link_count() override;
    uint64_t file_index() override;
    const wchar_t* reparse_target() override;
    // Answers "GRSQ" with the security blob of the current entry.
    void control(control_request& request) override;

private:
    void record_search_failure(DWORD error, const std::wstring& pattern);
    std::wstring entry_path() const { return folder_ + find_data_.cFileName; }
    // Fills `info` from the entry itself (not a link's target).
    bool read_file_information(BY_HANDLE_FILE_INFORMATION& info);

    std::wstring folder_;  // the listed folder's long path, ending in '\'
    std::wstring owner_text_;
    std::wstring reparse_text_;
};

class winnt_dir::share_iterator : public win32_dir::share_iterator {
public:
    using win32_dir::share_iterator::share_iterator;
    file_identifier* identifier() override;
};

// The one entry that stands for a volume (\\?\Volume{...}\).
class winnt_dir::volume_self_iterator : public i_dir::iterator {
public:
    volume_self_iterator(std::wstring name, int kind) : name_(std::move(name)), kind_(kind) {}

    void next() override;
    file_identifier* identifier() override;
    const wchar_t* name() override { return is_ok() ? name_.c_str() : nullptr; }
    uint64_t size() override { return 0; }
    int kind() override { return kind_; }
    int subfolder_hint() override { return 2; }

private:
    std::wstring name_;
    int kind_;
};

// The entry kind of find data: reparse points that stand for another place
// (junctions, mount points, symbolic links) are never plain folders or files.
int entry_kind_of(DWORD attributes, DWORD reparse_tag);

// The target named by FSCTL_GET_REPARSE_POINT's answer of `size` bytes, in
// the library's path form; false for data that is damaged or of another
// kind of reparse point.
bool reparse_target_of(const unsigned char* data, size_t size, std::wstring& target);
