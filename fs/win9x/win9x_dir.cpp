#include "fs/win9x/win9x_dir.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "core/api/entry_points.h"
#include "core/api/layer_9x.h"
#include "fs/interfaces/fs_errors.h"
#include "fs/win32/connection_name.h"
#include "fs/win32/win32_path.h"
#include "fs/win9x/win9x_dir_sites.h"

using namespace win9x_sites;

namespace {

using Common::ErrorRecord;
using Common::ErrorRecordHeaderSize;

// Every ANSI path of this folder fits in this many bytes, terminator included.
constexpr int kAnsiPathBytes = 260;
constexpr DWORD kChangeFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr DWORD kLabelBytes = 128;
constexpr DWORD kFileSystemNameBytes = 261;

// ---------------------------------------------------------------------------
// The 9x file I/O error record: two offsets behind the header, then the
// label and the file name, each with its 0.

struct ansi_file_offsets {
    uint32_t label;
    uint32_t file_name;
};
constexpr uint32_t kAnsiFileDataStart = ErrorRecordHeaderSize + sizeof(ansi_file_offsets);

ansi_file_offsets offsets_of(const ErrorRecord* record) {
    ansi_file_offsets offsets;
    std::memcpy(&offsets, reinterpret_cast<const unsigned char*>(record) + ErrorRecordHeaderSize, sizeof offsets);
    return offsets;
}

const char* narrow_at(const ErrorRecord* record, uint32_t offset) {
    return offset ? reinterpret_cast<const char*>(record) + offset : nullptr;
}

const char* ansi_file_field(const ErrorRecord* record, const char* name) {
    if (!name) return nullptr;
    if (std::strcmp(name, "function") == 0) return narrow_at(record, offsets_of(record).label);
    if (std::strcmp(name, "filename") == 0) return narrow_at(record, offsets_of(record).file_name);
    return nullptr;
}

const char* ansi_file_names(const ErrorRecord*) { return "function,filename"; }

uint32_t narrow_bytes(const char* text) { return text ? static_cast<uint32_t>(std::strlen(text) + 1) : 0; }

uint32_t place(ErrorRecord* record, uint32_t offset, const char* text, uint32_t bytes) {
    if (bytes == 0) return 0;
    std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, text, bytes);
    return offset;
}

// ---------------------------------------------------------------------------

win9x_entry_points bind_entry_points() {
    win9x_entry_points table{};
    Windows::BindEntryPoint(table.get_disk_free_space_ex, GetModuleHandleA("kernel32.dll"), "GetDiskFreeSpaceExA");
    const HMODULE mpr = Windows::LoadSystemLibrary("mpr");
    Windows::BindEntryPoint(table.get_universal_name, mpr, "WNetGetUniversalNameA");
    Windows::BindEntryPoint(table.add_connection3, mpr, "WNetAddConnection3A");
    return table;
}

// The text converted into `bytes` of a buffer: false when it does not fit or
// its ANSI form is other text.
bool narrow_exactly(const wchar_t* text, int units, char* buffer, int size, int& bytes) {
    if (units < 0) units = static_cast<int>(std::wcslen(text) + 1);
    bytes = WideCharToMultiByte(CP_ACP, 0, text, units, buffer, size, nullptr, nullptr);
    return bytes != 0 && Windows::IsExactAnsiForm(text, units, buffer, bytes);
}

// The text converted with its terminator into a buffer of 260 bytes; a
// user name that converts to another user's is no user name.
bool narrow_credential(const wchar_t* text, char (&buffer)[kAnsiPathBytes]) {
    int bytes = 0;
    return narrow_exactly(text, -1, buffer, kAnsiPathBytes, bytes);
}

// The ANSI name of an identifier: its raw bytes when this flavour made it,
// else its UTF-16 name converted.
bool identifier_ansi_name(const file_identifier* identifier, std::string& out) {
    const auto* own = dynamic_cast<const the_identifier*>(identifier);
    if (!own) return false;
    if (own->data()) {
        out = static_cast<const char*>(own->data());
        return true;
    }
    char buffer[kAnsiPathBytes];
    int bytes = 0;
    if (!narrow_exactly(own->name(), -1, buffer, kAnsiPathBytes, bytes)) return false;
    out = buffer;
    return true;
}

void clear_label(wchar_t* buffer, int size) {
    if (size > 0) buffer[0] = 0;
}

}  // namespace

const Common::ErrorRecordOps win9x_file_error_record_ops = {
    Common::FreeErrorRecord, Common::CloneErrorRecord, Common::NoErrorText, Common::NoIntField,
    ansi_file_field,         Common::NoWideField,      ansi_file_names,
};

Common::Error make_win9x_file_error(uint32_t location_id, uint32_t module_id, uint32_t code, const char* label,
                                    const char* file_name) {
    if (code == 0) return Common::Error();
    const uint32_t label_bytes = narrow_bytes(label);
    const uint32_t file_name_bytes = narrow_bytes(file_name);
    ErrorRecord* record = Common::AllocateErrorRecord(kAnsiFileDataStart + label_bytes + file_name_bytes, location_id,
                                                      module_id, code, win9x_file_error_record_ops);
    if (Common::IsOutOfMemoryRecord(record)) return Common::Error(record);
    ansi_file_offsets offsets{};
    offsets.label = place(record, kAnsiFileDataStart, label, label_bytes);
    offsets.file_name = place(record, kAnsiFileDataStart + label_bytes, file_name, file_name_bytes);
    std::memcpy(reinterpret_cast<unsigned char*>(record) + ErrorRecordHeaderSize, &offsets, sizeof offsets);
    record->textOffset = offsets.label ? offsets.label : offsets.file_name;
    return Common::Error(record);
}

Common::Error last_error_record_ansi(uint32_t location_id, const char* label, const std::string& file_name,
                                     uint32_t default_code) {
    const DWORD system_error = GetLastError();
    Common::Error error = make_win9x_file_error(location_id, kModuleId, map_system_error(system_error, default_code),
                                                label, file_name.c_str());
    error.SetWin32Cause(static_cast<int32_t>(system_error));
    return error;
}

win9x_entry_points& win9x_entry() {
    static win9x_entry_points table = bind_entry_points();
    return table;
}

size_t find_separator_ansi(const std::string& text, size_t from, UINT code_page) {
    for (size_t at = from; at < text.size(); ++at) {
        const auto byte = static_cast<BYTE>(text[at]);
        if (byte == '\\') return at;
        // The trail byte of a double-byte character may be the byte of '\'.
        if (IsDBCSLeadByteEx(code_page, byte)) ++at;
    }
    return std::string::npos;
}

size_t find_last_separator_ansi(const std::string& text, UINT code_page) {
    size_t last = std::string::npos;
    for (size_t at = find_separator_ansi(text, 0, code_page); at != std::string::npos;
         at = find_separator_ansi(text, at + 1, code_page))
        last = at;
    return last;
}

bool is_share_root_ansi(const std::string& path, UINT code_page) {
    if (path.compare(0, 2, "\\\\") != 0) return false;
    const size_t separator = find_separator_ansi(path, 2, code_page);
    return separator != std::string::npos && find_separator_ansi(path, separator + 1, code_page) == std::string::npos;
}

// ---------------------------------------------------------------------------
// ANSI paths.

bool win9x_dir::ansi_path(std::string& out, const wchar_t* name) const {
    std::wstring path;
    if (!resolve(path, name) || path.empty()) return false;
    // Everything but the last '\', which a drive root keeps: X: alone names
    // the drive's current folder.
    const bool drive_root = path.size() == 3 && path[1] == L':';
    const int units = static_cast<int>(drive_root ? path.size() : path.size() - 1);
    char buffer[kAnsiPathBytes];
    // A result that does not fit is no result, and neither is one that is
    // not the same name again.
    int bytes = 0;
    if (!narrow_exactly(path.c_str(), units, buffer, kAnsiPathBytes - 1, bytes)) return false;
    out.assign(buffer, static_cast<size_t>(bytes));
    return true;
}

// Through a name x in the folder, so that the folder's path comes with its
// '\' in every form.
bool win9x_dir::ansi_folder_path(std::string& out) const {
    if (!ansi_path(out, L"x")) return false;
    out.pop_back();
    return true;
}

bool win9x_dir::ansi_root_path(std::string& out) const {
    if (!ansi_path(out, L"\\x")) return false;
    out.pop_back();
    return true;
}

bool win9x_dir::allow_path(const std::string&) { return true; }

// ---------------------------------------------------------------------------
// Opening.

win32_dir* win9x_dir::new_dir_object(const wchar_t* path) {
    std::wstring resolved;
    if (!resolve(resolved, path)) {
        store_error(kNewDirBadPath, kModuleId, Common::OpenError);
        return nullptr;
    }
    auto* made = new (std::nothrow) win9x_dir(std::move(resolved));
    if (!made) {
        store_error(kNewDirNoMemory, kModuleId, Common::OutOfMemory);
        return nullptr;
    }
    clear_error();
    return made;
}

// The 9x family has no file security and no FILE_SHARE_DELETE.
HANDLE win9x_dir::native_open(const wchar_t* name, security_provider*, DWORD access, DWORD share, DWORD disposition,
                              DWORD flags) {
    const bool creating = disposition == CREATE_ALWAYS;
    std::string path;
    if (!ansi_path(path, name)) {
        store_error(kOpenBadName, kModuleId, creating ? Common::CreateError : Common::OpenError);
        return nullptr;
    }
    if (!allow_path(path)) return nullptr;
    const HANDLE handle =
        CreateFileA(path.c_str(), access, share & ~FILE_SHARE_DELETE, nullptr, disposition, flags, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    if (!creating)
        last_error = last_error_record_ansi(kOpenFailed, "OpenFileA", path, Common::OpenError);
    else
        last_error = last_error_record_ansi(kCreateFailed,
                                            (flags & FILE_FLAG_NO_BUFFERING) ? "CreateFileNoCacheA" : "CreateFileA",
                                            path, Common::CreateError);
    return nullptr;
}

HANDLE win9x_dir::change_handle() {
    std::string path;
    if (!ansi_path(path, L".")) {
        store_error(kChangeBadPath, kModuleId, Common::OpenError);
        return nullptr;
    }
    if (!allow_path(path)) return nullptr;
    const HANDLE handle = FindFirstChangeNotificationA(path.c_str(), FALSE, kChangeFilter);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    last_error = last_error_record_ansi(kChangeFailed, "FindFirstChangeNotificationA", path, Common::OpenError);
    return nullptr;
}

i_dir* win9x_dir::open_special_dir(int kind) {
    if (kind != entry_kind::temp) return win32_dir::open_special_dir(kind);
    char buffer[kAnsiPathBytes];
    const DWORD length = GetTempPathA(kAnsiPathBytes, buffer);
    if (length == 0) {
        last_error = last_error_record(kTempPathFailed, kModuleId, "GetTempPathA", Common::OpenError);
        return nullptr;
    }
    // A path that needs more room than the buffer is not in it.
    wchar_t wide[kAnsiPathBytes - 1];
    std::wstring resolved;
    if (length >= static_cast<DWORD>(kAnsiPathBytes) ||
        !MultiByteToWideChar(CP_ACP, 0, buffer, static_cast<int>(length) + 1, wide, kAnsiPathBytes - 1) ||
        !resolve_path(std::wstring(), resolved, wide)) {
        store_error(kTempPathBad, kModuleId, Common::OpenError);
        return nullptr;
    }
    return new_dir_object(resolved.c_str());
}

int win9x_dir::module_file_name(wchar_t* buffer, int size) {
    if (size <= 0) return 0;
    buffer[0] = 0;
    std::unique_ptr<char[]> narrow(new (std::nothrow) char[size]);
    if (!narrow) return 0;
    const DWORD length = GetModuleFileNameA(nullptr, narrow.get(), static_cast<DWORD>(size));
    // A path cut to the buffer is not the program's path.
    if (length == 0 || length >= static_cast<DWORD>(size)) return 0;
    const int units = MultiByteToWideChar(CP_ACP, 0, narrow.get(), static_cast<int>(length), buffer, size - 1);
    buffer[units] = 0;
    return units;
}

// ---------------------------------------------------------------------------
// Names.

bool win9x_dir::names_equal(const wchar_t* a, const wchar_t* b, uint32_t n) {
    if (std::memcmp(a, b, n * sizeof(wchar_t)) == 0) return true;
    if (n > static_cast<uint32_t>(kAnsiPathBytes)) return false;
    // Both halves upper-cased in one buffer, as the ANSI code page sees them.
    char buffer[2 * kAnsiPathBytes];
    // Two names that the code page lacks characters of may convert alike.
    const int units = static_cast<int>(n);
    int d = 0, d_b = 0;
    if (!narrow_exactly(a, units, buffer, kAnsiPathBytes, d)) return false;
    if (!narrow_exactly(b, units, buffer + d, kAnsiPathBytes, d_b) || d_b != d) return false;
    if (CharUpperBuffA(buffer, static_cast<DWORD>(2 * d)) < static_cast<DWORD>(d))
        CharUpperBuffA(buffer + d, static_cast<DWORD>(d));
    return std::memcmp(buffer, buffer + d, static_cast<size_t>(d)) == 0;
}

int win9x_dir::compare_identifiers(const file_identifier* a, const file_identifier* b) {
    std::string name_a, name_b;
    if (!identifier_ansi_name(a, name_a) || !identifier_ansi_name(b, name_b)) {
        store_error(kFindForeignIdentifier, kModuleId, Common::OpenError);
        return -2;
    }
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, name_a.c_str(), -1, name_b.c_str(), -1) - 2;
}

// ---------------------------------------------------------------------------
// Writing.

template <class Call>
void win9x_dir::run_on_path(const wchar_t* name, uint32_t bad_name_site, uint32_t bad_name_code,
                            uint32_t failure_site, const char* label, uint32_t failure_code, Call call) {
    std::string path;
    if (!ansi_path(path, name)) {
        store_error(bad_name_site, kModuleId, bad_name_code);
        return;
    }
    if (!allow_path(path)) return;
    if (call(path.c_str()))
        clear_error();
    else
        last_error = last_error_record_ansi(failure_site, label, path, failure_code);
}

void win9x_dir::delete_file(const wchar_t* name) {
    run_on_path(name, kDeleteBadName, Common::DeleteError, kDeleteFailed, "DeleteFileA", Common::DeleteError,
                [](const char* path) { return DeleteFileA(path) != 0; });
}

void win9x_dir::remove_dir(const wchar_t* name) {
    run_on_path(name, kRemoveBadName, Common::DeleteError, kRemoveFailed, "RemoveDirectoryA", Common::DeleteError,
                [](const char* path) { return RemoveDirectoryA(path) != 0; });
}

void win9x_dir::set_attributes(const wchar_t* name, uint32_t attributes) {
    run_on_path(name, kAttributesBadName, Common::CreateError, kAttributesFailed, "SetFileAttributesA",
                Common::WriteError,
                [attributes](const char* path) { return SetFileAttributesA(path, attributes) != 0; });
}

void win9x_dir::create_dir(const wchar_t* name, security_provider*) {
    run_on_path(name, kCreateDirBadName, Common::CreateError, kCreateDirFailed, "CreateDirectoryA",
                Common::CreateError, [](const char* path) { return CreateDirectoryA(path, nullptr) != 0; });
}

void win9x_dir::move(const wchar_t* existing, const wchar_t* new_name) {
    std::string from, to;
    if (!ansi_path(from, existing) || !ansi_path(to, new_name)) {
        store_error(kMoveBadName, kModuleId, Common::RenameError);
        return;
    }
    if (!allow_path(from) || !allow_path(to)) return;
    if (MoveFileA(from.c_str(), to.c_str()))
        clear_error();
    else
        last_error = last_error_record_ansi(kMoveFailed, "MoveFileA", from, Common::RenameError);
}

// ---------------------------------------------------------------------------
// The volume.

int win9x_dir::volume_kind() {
    std::string root;
    if (!ansi_root_path(root)) return entry_kind::unknown_drive;
    if (!allow_path(root)) return entry_kind::remote_drive;
    return drive_type_to_kind(GetDriveTypeA(root.c_str()));
}

void win9x_dir::disk_space(uint64_t* total, uint64_t* total_free, uint64_t* available) {
    *total = *total_free = *available = 0;
    const auto get_space_ex = win9x_entry().get_disk_free_space_ex;
    std::string path;
    if (get_space_ex ? !ansi_folder_path(path) : !ansi_root_path(path)) {
        store_error(kSpaceBadPath, kModuleId, Common::ReadError);
        return;
    }
    if (!allow_path(path)) return;
    if (get_space_ex) {
        ULARGE_INTEGER caller_free{}, all{}, all_free{};
        if (!get_space_ex(path.c_str(), &caller_free, &all, &all_free)) {
            last_error = last_error_record_ansi(kSpaceFailed, "GetDiskFreeSpaceExA", path, Common::ReadError);
            return;
        }
        *total = all.QuadPart;
        *total_free = all_free.QuadPart;
        *available = caller_free.QuadPart;
        clear_error();
        return;
    }
    // Systems before the Ex call count clusters; they know no per-user quota.
    DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceA(path.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters)) {
        last_error = last_error_record_ansi(kSpaceFailed, "GetDiskFreeSpaceA", path, Common::ReadError);
        return;
    }
    const uint64_t cluster_bytes = static_cast<uint64_t>(sectors_per_cluster) * bytes_per_sector;
    *total = cluster_bytes * clusters;
    *total_free = *available = cluster_bytes * free_clusters;
    clear_error();
}

void win9x_dir::volume_label(wchar_t* buffer, int size) {
    std::string path;
    if (!ansi_folder_path(path)) {
        store_error(kLabelBadPath, kModuleId, Common::NotSupported);
        clear_label(buffer, size);
        return;
    }
    if (!allow_path(path)) {
        clear_label(buffer, size);
        return;
    }
    char label[kLabelBytes];
    DWORD maximum_component = 0, flags = 0;
    if (!GetVolumeInformationA(path.c_str(), label, kLabelBytes, nullptr, &maximum_component, &flags, nullptr, 0)) {
        last_error = last_error_record_ansi(kLabelFailed, "GetVolumeInformationA", path, Common::ReadError);
        clear_label(buffer, size);
        return;
    }
    label[kLabelBytes - 1] = 0;
    if (size > 0 && !MultiByteToWideChar(CP_ACP, 0, label, -1, buffer, size)) {
        store_error(kLabelBadText, kModuleId, Common::ReadError);
        buffer[0] = 0;
        return;
    }
    clear_error();
}

uint32_t win9x_dir::sector_size() {
    sector_size_ = 512;
    std::string root;
    DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
    if (ansi_root_path(root) &&
        GetDiskFreeSpaceA(root.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters))
        sector_size_ = bytes_per_sector;
    return sector_size_;
}

// ---------------------------------------------------------------------------
// The network.

uint32_t get_connection_name_ansi(const char* local_path, std::string* out) {
    return query_connection_name<REMOTE_NAME_INFOA>(win9x_entry().get_universal_name, local_path, out);
}

void win9x_dir::connect_network(const wchar_t* user, const wchar_t* password, HWND owner) {
    char narrow_user[kAnsiPathBytes], narrow_password[kAnsiPathBytes];
    if ((user && !narrow_credential(user, narrow_user)) ||
        (password && !narrow_credential(password, narrow_password))) {
        store_error(kConnectBadCredentials, kModuleId, Common::OpenError);
        return;
    }
    connect_network_ansi(user ? narrow_user : nullptr, password ? narrow_password : nullptr, owner);
}

void win9x_dir::connect_network_ansi(const char* user, const char* password, HWND owner) {
    std::string text;
    const bool server = is_server_path(path_);
    if (server ? !ansi_folder_path(text) : !ansi_root_path(text)) {
        store_error(kConnectBadPath, kModuleId, Common::OpenError);
        return;
    }
    text.pop_back();
    NETRESOURCEA resource;
    std::string connection;
    uint32_t lookup_status = 0;
    switch (name_share(resource, text, connection, get_connection_name_ansi, lookup_status)) {
    case share_request::connected: clear_error(); return;
    case share_request::lookup_failed:
        SetLastError(lookup_status);
        last_error = last_error_record_ansi(kConnectQueryFailed, "WNetGetUniversalNameA", text, Common::OpenError);
        return;
    case share_request::add: break;
    }
    const auto add = win9x_entry().add_connection3;
    const DWORD result =
        add ? add(owner, &resource, password, user, owner ? CONNECT_INTERACTIVE : 0) : ERROR_NOT_SUPPORTED;
    if (result == NO_ERROR) {
        clear_error();
        return;
    }
    SetLastError(result);
    last_error = last_error_record_ansi(kConnectFailed, "WNetAddConnection3A", text, Common::AccessDenied);
}

// ---------------------------------------------------------------------------
// Control requests.

void win9x_dir::control(control_request& request) {
    switch (request.code) {
    case control_code::rename_at_reboot: rename_at_reboot(request); return;
    case control_code::get_file_system_name: read_file_system_name(request); return;
    default: win32_dir::control(request);
    }
}

void win9x_dir::rename_at_reboot(const control_request& request) {
    const auto& r = static_cast<const rename_at_reboot_request&>(request);
    std::string from, to;
    if (!ansi_path(from, r.from) || from[0] == '\\' || (r.to && (!ansi_path(to, r.to) || to[0] == '\\'))) {
        store_error(kRenameBadPath, kModuleId, Common::RenameError);
        return;
    }
    switch (Windows::AddRebootRename(from.c_str(), r.to ? to.c_str() : nullptr)) {
    case Windows::RebootRenameStep::Done: clear_error(); return;
    case Windows::RebootRenameStep::ShortSource:
        last_error = last_error_record_ansi(kRenameShortFrom, "GetShortPathNameA", from, Common::RenameError);
        return;
    case Windows::RebootRenameStep::ShortTarget:
        last_error = last_error_record_ansi(kRenameShortTo, "GetShortPathNameA", to, Common::RenameError);
        return;
    case Windows::RebootRenameStep::RenameList:
        last_error =
            last_error_record(kRenameWriteFailed, kModuleId, "WritePrivateProfileSectionA", Common::RenameError);
        return;
    }
}

void win9x_dir::read_file_system_name(control_request& request) {
    auto& r = static_cast<file_system_name_request&>(request);
    const int capacity = static_cast<int>(sizeof r.name / sizeof r.name[0]);
    r.name[0] = 0;
    std::string root;
    if (!ansi_root_path(root)) {
        store_error(kFileSystemBadPath, kModuleId, Common::OpenError);
        return;
    }
    if (!allow_path(root)) return;
    char name[kFileSystemNameBytes];
    DWORD maximum_component = 0, flags = 0;
    if (!GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, &maximum_component, &flags, name,
                               kFileSystemNameBytes)) {
        last_error = last_error_record_ansi(kFileSystemFailed, "GetVolumeInformationA", root, Common::OpenError);
        return;
    }
    name[kFileSystemNameBytes - 1] = 0;
    if (!MultiByteToWideChar(CP_ACP, 0, name, -1, r.name, capacity)) {
        store_error(kFileSystemBadText, kModuleId, Common::OpenError);
        r.name[0] = 0;
        return;
    }
    clear_error();
}
