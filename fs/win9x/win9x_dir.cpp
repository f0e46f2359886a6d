#include "fs/win9x/win9x_dir.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string_view>

#include "core/api/ansi_text.h"
#include "core/api/entry_points.h"
#include "core/api/reboot_rename.h"
#include "fs/interfaces/fs_errors.h"
#include "fs/win32/win32_path.h"
#include "fs/win9x/win9x_dir_sites.h"

using namespace win9x_sites;

namespace {

constexpr DWORD kChangeFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE;

win9x_entry_points bind_entry_points() {
    win9x_entry_points table{};
    Windows::BindEntryPoint(table.get_disk_free_space_ex, GetModuleHandleA("kernel32.dll"), "GetDiskFreeSpaceExA");
    const HMODULE mpr = Windows::LoadSystemLibrary("mpr");
    Windows::BindEntryPoint(table.get_universal_name, mpr, "WNetGetUniversalNameA");
    Windows::BindEntryPoint(table.add_connection3, mpr, "WNetAddConnection3A");
    return table;
}

// The ANSI name of an identifier: its raw bytes when this flavour made it,
// else its UTF-16 name converted into `converted`.
bool identifier_ansi_name(const file_identifier* identifier, char (&converted)[kAnsiPathBytes],
                          std::string_view& out) {
    const auto* own = dynamic_cast<const the_identifier*>(identifier);
    if (!own) return false;
    if (own->data()) {
        out = raw_ansi_name(*own);
        return true;
    }
    int bytes = 0;
    if (!narrow_exactly(own->name(), -1, converted, kAnsiPathBytes, bytes)) return false;
    out = std::string_view(converted, static_cast<size_t>(bytes - 1));
    return true;
}

}  // namespace

std::string_view raw_ansi_name(const the_identifier& identifier) {
    const char* raw = static_cast<const char*>(identifier.data());
    return std::string_view(raw, strnlen(raw, identifier.data_size()));
}

bool narrow_exactly(const wchar_t* text, int units, char* buffer, int size, int& bytes) {
    if (units < 0) units = static_cast<int>(std::wcslen(text) + 1);
    bytes = WideCharToMultiByte(CP_ACP, 0, text, units, buffer, size, nullptr, nullptr);
    return bytes != 0 && Windows::IsExactAnsiForm(text, units, buffer, bytes);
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
    return reporting_out_of_memory(kNewDirNoMemory, kModuleId, [&]() -> win32_dir* {
        std::wstring resolved;
        if (!resolve(resolved, path)) {
            store_error(kNewDirBadPath, kModuleId, Common::OpenError);
            return nullptr;
        }
        auto* made = new win9x_dir(std::move(resolved));
        clear_error();
        return made;
    });
}

// The 9x family has no file security and no FILE_SHARE_DELETE.
HANDLE win9x_dir::native_open(const wchar_t* name, security_provider*, DWORD access, DWORD share, DWORD disposition,
                              DWORD flags) {
    return reporting_out_of_memory(kOpenNoMemory, kModuleId, [&]() -> HANDLE {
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
            last_error = last_error_record_ansi(
                kCreateFailed, (flags & FILE_FLAG_NO_BUFFERING) ? "CreateFileNoCacheA" : "CreateFileA", path,
                Common::CreateError);
        return nullptr;
    });
}

HANDLE win9x_dir::change_handle() {
    return reporting_out_of_memory(kChangeNoMemory, kModuleId, [&]() -> HANDLE {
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
    });
}

i_dir* win9x_dir::open_special_dir(int kind) {
    if (kind != entry_kind::temp) return win32_dir::open_special_dir(kind);
    char buffer[kAnsiPathBytes];
    const DWORD length = GetTempPathA(kAnsiPathBytes, buffer);
    if (length == 0) {
        last_error = last_error_record(kTempPathFailed, kModuleId, "GetTempPathA", Common::OpenError);
        return nullptr;
    }
    return reporting_out_of_memory(kTempPathNoMemory, kModuleId, [&]() -> i_dir* {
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
    });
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

// Allocates nothing: the names are the identifiers' own bytes or converted
// on the stack.
int win9x_dir::compare_identifiers(const file_identifier* a, const file_identifier* b) {
    char converted_a[kAnsiPathBytes], converted_b[kAnsiPathBytes];
    std::string_view name_a, name_b;
    if (!identifier_ansi_name(a, converted_a, name_a) || !identifier_ansi_name(b, converted_b, name_b)) {
        store_error(kFindForeignIdentifier, kModuleId, Common::OpenError);
        return -2;
    }
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, name_a.data(), static_cast<int>(name_a.size()),
                          name_b.data(), static_cast<int>(name_b.size())) -
           2;
}

// ---------------------------------------------------------------------------
// Writing.

template <class Call>
void win9x_dir::run_on_path(const wchar_t* name, uint32_t bad_name_site, uint32_t bad_name_code,
                            uint32_t failure_site, const char* label, uint32_t failure_code, Call call) {
    reporting_out_of_memory(kWriteNoMemory, kModuleId, [&] {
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
    });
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
    reporting_out_of_memory(kMoveNoMemory, kModuleId, [&] {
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
    });
}
