/*
 * Lists a folder through FindFirstFileW and FindNextFileW on long paths, and answers the current
 * entry's fields that need more system calls: compressed size, owner, link count, file index,
 * reparse target and security blob. Each such answer rebuilds the entry's path from folder_ plus
 * the find data's name, then opens or queries it under a redirection guard. Owner and reparse
 * target are cached until next() moves on. While an error is stored, next(), owner(), the
 * file-information calls, reparse_target() and control() return their empty answer at once. Also
 * here are the share and volume one-entry iterators, and the NT folder's self_entry.
 */
#include "fs/nt/winnt_iterator.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/api/sid_text.h"
#include "core/base/little_endian.h"
#include "core/base/scoped_handle.h"
#include "fs/interfaces/fs_errors.h"
#include "fs/nt/security_blob.h"
#include "fs/nt/winnt_sites.h"
#include "fs/win32/nt_native.h"
#include "fs/win32/win32_path.h"

using namespace winnt_sites;

namespace {

// 16 KiB is room for the largest reparse data the system hands back, so FSCTL_GET_REPARSE_POINT is
// asked once, with no retry on a short buffer.
constexpr size_t kReparseBufferSize = 0x4000;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Backup semantics let CreateFileW open a folder, and opening the reparse point itself keeps a
// junction or link from being followed, so the answers describe the entry listed.
constexpr DWORD kOpenEntryItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// Only mount points and symbolic links have a target that reparse_target can read; other tags, and
// a tag without the reparse attribute, are refused.
bool is_link_reparse_point(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (tag == IO_REPARSE_TAG_MOUNT_POINT || tag == IO_REPARSE_TAG_SYMLINK);
}

// The reparse data's substitute name, cut at its first 0; false when its
// header or the name lies outside the data.
bool substitute_name(const unsigned char* data, size_t size, size_t names_at, std::wstring& name) {
    // Reparse data layout: tag at 0, data length at 4, then the substitute name's offset at 8 and
    // byte length at 10, both counted from the name area at `names_at` (16 for a mount point, 20
    // for a symbolic link, after its 4-byte flags).
    if (size < names_at) return false;
    const size_t offset = read_le16(data + 8);
    const size_t length = read_le16(data + 10);
    // Offset and length are 16-bit, so the sum cannot overflow. An odd byte count, or a name
    // running past `size`, is damaged data; for example, names_at 16, offset 0 and length 12 need
    // a size of at least 28.
    if (length % sizeof(wchar_t) != 0 || names_at + offset + length > size) return false;
    name.resize(length / sizeof(wchar_t));
    // &name[0] is only taken on a non-empty string.
    if (length) std::memcpy(&name[0], data + names_at + offset, length);
    // The name may carry its own terminator inside the counted length; what follows it is dropped.
    const size_t end = name.find(L'\0');
    if (end != std::wstring::npos) name.resize(end);
    return true;
}

// Whether the first `length` characters are a drive such as "C:". `length` lets the caller test a
// prefix, and any length other than 2 is no drive.
bool is_drive(const std::wstring& text, size_t length) {
    return length == 2 && text[1] == L':' &&
           ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z'));
}

}  // namespace

int entry_kind_of(DWORD attributes, DWORD reparse_tag) {
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Other flags (offline, for one) do not make a link a plain folder: the
    // tree removal must never descend through one.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Any symbolic link is a link, folder or not. Only a folder with a name-surrogate tag
        // (mount points among them) counts as a junction, and a reparse point with another tag
        // stays a plain file or folder.
        if (reparse_tag == IO_REPARSE_TAG_SYMLINK) return folder ? entry_kind::dir_symlink : entry_kind::file_symlink;
        if (folder && IsReparseTagNameSurrogate(reparse_tag)) return entry_kind::junction;
    }
    return folder ? entry_kind::dir : entry_kind::file;
}

bool reparse_target_of(const unsigned char* data, size_t size, std::wstring& target) {
    // The tag is the first 4 bytes; anything shorter than the 8-byte header is damaged.
    if (size < 8) return false;
    const uint32_t tag = read_le32(data);
    std::wstring name;
    if (tag == IO_REPARSE_TAG_MOUNT_POINT) {
        if (!substitute_name(data, size, 16, name)) return false;
    } else if (tag == IO_REPARSE_TAG_SYMLINK) {
        if (!substitute_name(data, size, 20, name)) return false;
        // A relative link's name is kept as written, skipping the native-prefix handling below.
        if (read_le32(data + 16) & SYMLINK_FLAG_RELATIVE) {
            target = name;
            return true;
        }
    } else {
        return false;
    }
    if (name.compare(0, 4, L"\\??\\") != 0) return false;
    name.erase(0, 4);
    const size_t first_separator = name.find(L'\\');
    // The path's first name, or the whole name when it has no '\'.
    const size_t head = first_separator == std::wstring::npos ? name.size() : first_separator;
    if (is_drive(name, name.size()))
        name.push_back(L'\\');
    else if (!is_drive(name, head))
        name.insert(0, L"\\\\?\\");
    target = name;
    return true;
}

// ---------------------------------------------------------------------------

winnt_dir::iterator::iterator(winnt_dir& folder, const std::wstring& pattern) {
    network_ = pattern.compare(0, 8, L"\\\\?\\UNC\\") == 0;
    // The pattern's folder part, '\' kept, to which each entry name is appended: "\\?\C:\a\*"
    // gives "\\?\C:\a\". A pattern without '\' gives an empty folder_, since rfind's npos plus one
    // wraps to 0.
    folder_ = pattern.substr(0, pattern.rfind(L'\\') + 1);
    // A refusal leaves no search handle, and the folder's stored error becomes the iterator's.
    if (!folder.allow_path(pattern)) {
        last_error = folder.take_error();
        return;
    }
    wow64_redirection_guard guard;
    find_handle_.reset(FindFirstFileW(pattern.c_str(), &find_data_));
    if (!find_handle_) {
        record_search_failure(GetLastError(), pattern);
        return;
    }
    // The first hit may be "." or "..", so next() moves past them; the first entry shown is then a
    // real one, or else an error is stored.
    if (is_dot_entry()) next();
}

void winnt_dir::iterator::record_search_failure(DWORD error, const std::wstring& pattern) {
    if (error == ERROR_FILE_NOT_FOUND) {
        // An empty folder, or no such entry.
        store_error(kFindEmpty, kModuleId, Common::EndOfFile);
        return;
    }
    if (error == ERROR_ACCESS_DENIED && !folder_.empty()) {
        // The root of a share refuses listing until its credentials are
        // given: that is the caller's cue, not an access error.
        const std::wstring folder = folder_.substr(0, folder_.size() - 1);
        // The path is cut where base_name finds its last name, so `rest` is everything before that
        // name.
        const std::wstring rest = folder.substr(0, static_cast<size_t>(base_name(folder.c_str()) - folder.c_str()));
        if (is_share_root_path(rest)) {
            store_error(kFindShareRootDenied, kModuleId, Common::Cancelled);
            return;
        }
    }
    // The error is set back so the record built from the thread's last error carries the search's
    // failure, not one left by the string work above.
    SetLastError(error);
    last_error =
        last_error_record_with_path(kFindFirstFailed, kModuleId, "FindFirstFileW", pattern, Common::OpenError);
}

void winnt_dir::iterator::next() {
    // An error already stored, the end of the listing among them, ends every later call here.
    if (has_error()) return;
    if (!find_handle_) {
        store_error(kNextNoSearch, kModuleId, Common::EndOfFile);
        return;
    }
    // The cached answers belong to the entry being left.
    owner_text_.clear();
    reparse_text_.clear();
    // The search handle was opened under a redirection guard; it needs none.
    do {
        // When no entry remains, FindNextFileW fails and that failure is stored, which ends the
        // listing.
        if (!FindNextFileW(find_handle_.get(), &find_data_)) {
            last_error = last_error_record(kNextFailed, kModuleId, "FindNextFileW", Common::ReadError);
            return;
        }
    } while (is_dot_entry());
}

file_identifier* winnt_dir::iterator::identifier() {
    return has_entry() ? the_identifier::make(find_data_.cFileName) : nullptr;
}

uint64_t winnt_dir::iterator::stored_size() {
    return reporting_out_of_memory(kStoredSizeNoMemory, kModuleId, [&]() -> uint64_t {
        // With no entry the answer is 0 and no error is stored.
        if (!has_entry()) return 0;
        DWORD high = 0;
        DWORD low;
        {
            wow64_redirection_guard guard;
            // INVALID_FILE_SIZE can be a true low part, so only a last error set by the call marks
            // failure, and it is cleared first. For example, 5 GiB compressed gives high 1 and low
            // 0x40000000, joined as 0x140000000.
            SetLastError(NO_ERROR);
            low = GetCompressedFileSizeW(entry_path().c_str(), &high);
        }
        // On failure the iterator's size() is answered instead, with no error stored.
        if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return size();
        return static_cast<uint64_t>(high) << 32 | low;
    });
}

// A kind that the system refuses to read is not carried in the blob; one
// that memory cannot hold fails the request.  The out fields are set on
// every path, so a caller never frees what it did not get.
void winnt_dir::iterator::control(control_request& request) {
    // Every other request goes to the Win32 iterator, and only while no error is stored.
    if (request.code != control_code::get_security_blob) {
        if (!has_error()) win32_dir::iterator::control(request);
        return;
    }
    auto& blob_request = static_cast<get_security_blob_request&>(request);
    blob_request.blob = nullptr;
    blob_request.blob_size = 0;
    if (has_error() || !has_entry()) return;
    try {
        security_blob blob;
        {
            wow64_redirection_guard guard;
            blob.read_from(entry_path().c_str());
        }
        blob_request.blob_size = blob.serialize(&blob_request.blob);
    } catch (const std::bad_alloc&) {
        std::free(blob_request.blob);
        blob_request.blob = nullptr;
        blob_request.blob_size = 0;
    }
    // A null blob after either path means memory ran out, so the request's own error is stored.
    if (!blob_request.blob) store_error(kSecurityBlobNoMemory, kModuleId, Common::OutOfMemory);
}

int winnt_dir::iterator::kind() {
    // dwReserved0 of the find data holds the reparse tag when the entry is a reparse point; with
    // no entry the kind is 0.
    return has_entry() ? entry_kind_of(find_data_.dwFileAttributes, find_data_.dwReserved0) : 0;
}

const wchar_t* winnt_dir::iterator::owner() {
    return reporting_out_of_memory(kOwnerNoMemory, kModuleId, [&]() -> const wchar_t* {
        if (has_error()) return nullptr;
        if (!find_handle_) {
            store_error(kOwnerNoSearch, kModuleId, Common::EndOfFile);
            return nullptr;
        }
        // The owner is read once per entry; next() clears the cache.
        if (!owner_text_.empty()) return owner_text_.c_str();
        const std::wstring path = entry_path();
        std::unique_ptr<unsigned char[]> descriptor;
        {
            wow64_redirection_guard guard;
            DWORD needed = 0;
            // The first call, with no buffer, only learns the size needed, so its expected failure
            // is ERROR_INSUFFICIENT_BUFFER; any other failure is stored.
            if (!GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &needed) &&
                GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
                last_error = last_error_record_with_path(kOwnerSecurityFailed, kModuleId, "GetFileSecurityW", path,
                                                         Common::AccessDenied);
                return nullptr;
            }
            // At least one byte is allocated, so a zero `needed` still gives a buffer to pass.
            descriptor.reset(new (std::nothrow) unsigned char[needed ? needed : 1]);
            if (!descriptor) {
                store_error(kOwnerNoMemory, kModuleId, Common::OutOfMemory);
                return nullptr;
            }
            if (!GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, descriptor.get(), needed, &needed)) {
                last_error = last_error_record_with_path(kOwnerSecurityFailed, kModuleId, "GetFileSecurityW", path,
                                                         Common::AccessDenied);
                return nullptr;
            }
        }
        PSID sid = nullptr;
        BOOL defaulted = FALSE;
        if (!GetSecurityDescriptorOwner(descriptor.get(), &sid, &defaulted)) {
            last_error = last_error_record_with_path(kOwnerNoDescriptorOwner, kModuleId, "GetSecurityDescriptorOwner",
                                                     path, Common::AccessDenied);
            return nullptr;
        }
        wchar_t text[Windows::SidTextCapacity];
        if (!Windows::SidToString(text, sid)) {
            store_error(kOwnerSidText, kModuleId, Common::AccessDenied);
            return nullptr;
        }
        owner_text_ = text;
        clear_error();
        return owner_text_.c_str();
    });
}

bool winnt_dir::iterator::read_file_information(BY_HANDLE_FILE_INFORMATION& info) {
    return reporting_out_of_memory(kFileInfoNoMemory, kModuleId, [&]() -> bool {
        if (has_error()) return false;
        if (!find_handle_) {
            store_error(kFileInfoNoSearch, kModuleId, Common::EndOfFile);
            return false;
        }
        const std::wstring path = entry_path();
        Windows::ScopedHandle handle;
        {
            wow64_redirection_guard guard;
            // GENERIC_READ with every share mode, so an entry held open by others can still be
            // read; kOpenEntryItself makes a link answer for itself.
            handle.reset(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, kOpenEntryItself,
                                     nullptr));
        }
        if (handle.get() == INVALID_HANDLE_VALUE) {
            last_error =
                last_error_record_with_path(kFileInfoOpenFailed, kModuleId, "OpenFileW", path, Common::OpenError);
            return false;
        }
        const bool ok = GetFileInformationByHandle(handle.get(), &info) != 0;
        if (!ok)
            last_error = last_error_record_with_path(kFileInfoFailed, kModuleId, "GetFileInformationByHandleW", path,
                                                     Common::NotSupported);
        return ok;
    });
}

uint32_t winnt_dir::iterator::link_count() {
    BY_HANDLE_FILE_INFORMATION info;
    // A failed read answers 1, the count of a file with no other names, and the error stays
    // stored.
    return read_file_information(info) ? info.nNumberOfLinks : 1;
}

uint64_t winnt_dir::iterator::file_index() {
    BY_HANDLE_FILE_INFORMATION info;
    // The 64-bit index joins the high and low halves; a failed read answers 0.
    return read_file_information(info) ? static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow : 0;
}

const wchar_t* winnt_dir::iterator::reparse_target() {
    return reporting_out_of_memory(kReparseNoMemory, kModuleId, [&]() -> const wchar_t* {
        if (has_error()) return nullptr;
        if (!find_handle_) {
            store_error(kReparseNoSearch, kModuleId, Common::EndOfFile);
            return nullptr;
        }
        // Entries whose find data shows no link tag are refused before any system call.
        if (!is_link_reparse_point(find_data_.dwFileAttributes, find_data_.dwReserved0)) {
            store_error(kReparseNotALink, kModuleId, Common::OpenError);
            return nullptr;
        }
        // An empty cache means not yet read: an empty target is refused below, so it is never
        // cached.
        if (!reparse_text_.empty()) return reparse_text_.c_str();
        const std::wstring path = entry_path();
        Windows::ScopedHandle handle;
        {
            wow64_redirection_guard guard;
            handle.reset(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     kOpenEntryItself, nullptr));
        }
        if (handle.get() == INVALID_HANDLE_VALUE) {
            last_error = last_error_record_with_path(kReparseOpenFailed, kModuleId, "OpenReparsePointW", path,
                                                     Common::OpenError);
            return nullptr;
        }
        std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[kReparseBufferSize]);
        DWORD returned = 0;
        // A failed allocation fails the same way as the control call, which goes through the
        // nt_entry table's device_io_control.
        const bool ok = data && nt_entry().device_io_control(handle.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0,
                                                             data.get(), kReparseBufferSize, &returned, nullptr);
        if (!ok) {
            last_error = last_error_record_with_path(kReparseGetFailed, kModuleId, "FSCTL_GET_REPARSE_POINT", path,
                                                     Common::OpenError);
            return nullptr;
        }
        // The handle is closed before parsing, since only the returned bytes are needed.
        handle.reset();
        // `returned` bounds the parse, so nothing past what the system wrote is read.
        if (!reparse_target_of(data.get(), returned, reparse_text_) || reparse_text_.empty()) {
            reparse_text_.clear();
            store_error(kReparseBadData, kModuleId, Common::OpenError);
            return nullptr;
        }
        return reparse_text_.c_str();
    });
}

// ---------------------------------------------------------------------------

file_identifier* winnt_dir::share_iterator::identifier() {
    // The share's name while the iterator is good; null after the end or an error.
    return is_ok() ? the_identifier::make(name_.c_str()) : nullptr;
}

void winnt_dir::volume_self_iterator::next() {
    // The volume is the only entry, so the first next() ends the listing with end-of-file.
    if (is_ok()) store_error(kVolumeEnd, kModuleId, Common::EndOfFile);
}

file_identifier* winnt_dir::volume_self_iterator::identifier() {
    return is_ok() ? the_identifier::make(name_.c_str()) : nullptr;
}

// ---------------------------------------------------------------------------
// The folder operations that make iterators, with the others that the NT
// folder shares with the 9x folder.

template class flavoured_dir<winnt_dir, wchar_t>;

i_dir::iterator* winnt_dir::self_entry() {
    // Every path other than a volume name lists itself the flavoured way.
    if (!is_volume_name_path(path_)) return flavoured_dir::self_entry();
    return reporting_out_of_memory(kSelfNoMemory, kModuleId, [&]() -> i_dir::iterator* {
        // path_ keeps its trailing '\', which GetDriveTypeW needs to name the volume's root.
        const UINT type = GetDriveTypeW(path_.c_str());
        // With no volume behind the name, not found is stored and no iterator is made.
        if (type == DRIVE_NO_ROOT_DIR) {
            store_error(kSelfVolumeMissing, kModuleId, Common::FileNotFound);
            return nullptr;
        }
        // The entry's name drops the 4-character "\\?\" prefix and the trailing '\':
        // "\\?\Volume{x}\" (14 characters) gives substr(4, 9), which is "Volume{x}".
        return adopt(new (std::nothrow)
                         volume_self_iterator(path_.substr(4, path_.size() - 5), drive_type_to_kind(type)));
    });
}
