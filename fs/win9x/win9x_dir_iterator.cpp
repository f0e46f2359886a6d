// The iterators of the 9x folder and the folder operations that make them.
#include <cstring>
#include <new>

#include "fs/interfaces/fs_errors.h"
#include "fs/win32/win32_path.h"
#include "fs/win9x/win9x_dir.h"
#include "fs/win9x/win9x_dir_sites.h"

using namespace win9x_sites;

namespace {

// Byte sizes of the ANSI find data's two name arrays. The static_assert in convert_find_data ties
// them to the structure, and widen_name takes both arrays with one template size, so each wide
// target must have the same number of elements.
constexpr size_t kNameBytes = MAX_PATH;
constexpr size_t kShortNameBytes = 14;

// Widens a fixed name array; false when it holds no terminator (the system
// never gives such a name) or does not convert.
template <size_t Units>
bool widen_name(const char (&ansi)[Units], wchar_t (&wide)[Units]) {
    // MultiByteToWideChar is given -1 as the length and reads up to a terminator, so checking for
    // a 0 first keeps it inside the array.
    if (std::memchr(ansi, 0, Units) == nullptr) return false;
    // Units caps the output at as many wide characters as the source has bytes. A name that does
    // not fit makes the call return 0, and so false.
    return MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, static_cast<int>(Units)) != 0;
}

}  // namespace

win9x_dir::iterator::iterator(win9x_dir& folder, const std::string& pattern) {
    // Set before any early return, so the flag holds even when the search never starts.
    network_ = !pattern.empty() && pattern[0] == '\\';
    // A refused pattern leaves the folder's stored error, which is taken into this iterator's
    // last_error so the caller finds it here.
    if (!folder.allow_path(pattern)) {
        last_error = folder.take_error();
        return;
    }
    WIN32_FIND_DATAA data;
    find_handle_.reset(FindFirstFileA(pattern.c_str(), &data));
    if (!find_handle_) {
        // An empty match is stored as end of file under kFindEmpty, not as a failure. Any other
        // system error becomes a record that carries the pattern.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            store_error(kFindEmpty, kModuleId, Common::EndOfFile);
        else
            last_error = last_error_record_ansi(kFindFirstFailed, "FindFirstFileA", pattern, Common::OpenError);
        return;
    }
    // The first entry is skipped like any other in next() when its names do not convert or
    // is_listed rejects it, so a started iterator rests on a listed entry.
    if (!convert_find_data(data) || !is_listed()) next();
}

bool win9x_dir::iterator::convert_find_data(const WIN32_FIND_DATAA& data) {
    // strnlen bounds the copy to the 260-byte array even without a terminator.
    narrow_name_.assign(data.cFileName, strnlen(data.cFileName, kNameBytes));
    find_data_.dwFileAttributes = data.dwFileAttributes;
    find_data_.ftCreationTime = data.ftCreationTime;
    find_data_.ftLastAccessTime = data.ftLastAccessTime;
    find_data_.ftLastWriteTime = data.ftLastWriteTime;
    find_data_.nFileSizeHigh = data.nFileSizeHigh;
    find_data_.nFileSizeLow = data.nFileSizeLow;
    find_data_.dwReserved0 = data.dwReserved0;
    find_data_.dwReserved1 = data.dwReserved1;
    static_assert(sizeof data.cFileName == kNameBytes && sizeof data.cAlternateFileName == kShortNameBytes,
                  "the find data's name arrays");
    // If either name fails to widen, the whole wide record is zeroed and false makes the callers
    // skip the entry.
    if (widen_name(data.cFileName, find_data_.cFileName) &&
        widen_name(data.cAlternateFileName, find_data_.cAlternateFileName))
        return true;
    std::memset(&find_data_, 0, sizeof find_data_);
    return false;
}

void win9x_dir::iterator::next() {
    // A stored error, including the constructor's end of file, makes further calls do nothing.
    if (has_error()) return;
    if (!find_handle_) {
        store_error(kNextNoSearch, kModuleId, Common::EndOfFile);
        return;
    }
    // The entry's ANSI name is kept in a string.
    reporting_out_of_memory(kNextNoMemory, kModuleId, [&] {
        WIN32_FIND_DATAA data;
        do {
            // Any failure, running out of entries included, ends the walk with ReadError given as
            // the default code.
            if (!FindNextFileA(find_handle_.get(), &data)) {
                last_error = last_error_record(kNextFailed, kModuleId, "FindNextFileA", Common::ReadError);
                return;
            }
        } while (!convert_find_data(data) || !is_listed());
    });
}

file_identifier* win9x_dir::iterator::identifier() {
    // The identifier gets the wide name, the ANSI name and its byte count with the terminator,
    // e.g. "a.txt" gives 6.
    if (!has_entry()) return nullptr;
    return the_identifier::make(find_data_.cFileName, narrow_name_.c_str(),
                                static_cast<uint32_t>(narrow_name_.size() + 1));
}

// Reparse points are a thing of the NT family.
int win9x_dir::iterator::kind() {
    if (!has_entry()) return entry_kind::file;
    return (find_data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? entry_kind::dir : entry_kind::file;
}

// ---------------------------------------------------------------------------

namespace {

// Keeps the text after the position that find_last_separator_ansi returns.
std::string share_ansi_name_of(const std::string& ansi_path) {
    return ansi_path.substr(find_last_separator_ansi(ansi_path) + 1);
}

std::wstring share_name_of(const std::string& ansi_path) {
    const std::string narrow = share_ansi_name_of(ansi_path);
    wchar_t wide[MAX_PATH];
    // A name that does not convert into MAX_PATH wide characters gives an empty name rather than a
    // partial one.
    if (!MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, wide, MAX_PATH)) return std::wstring();
    return wide;
}

}  // namespace

// The base gets the wide share name, and this class keeps the ANSI one for identifier().
win9x_dir::share_iterator::share_iterator(const std::string& ansi_path)
    : win32_dir::share_iterator(share_name_of(ansi_path)), narrow_name_(share_ansi_name_of(ansi_path)) {}

file_identifier* win9x_dir::share_iterator::identifier() {
    if (!is_ok()) return nullptr;
    // Pairs the base's wide name_ with the ANSI name kept here, its size counted with the
    // terminator.
    return the_identifier::make(name_.c_str(), narrow_name_.c_str(), static_cast<uint32_t>(narrow_name_.size() + 1));
}

// ---------------------------------------------------------------------------
// The folder operations that make iterators, with the others that the 9x
// folder shares with the NT folder.

template class flavoured_dir<win9x_dir, char>;
