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

// ---------------------------------------------------------------------------
// Names.

bool win9x_dir::names_equal(const wchar_t* a, const wchar_t* b, uint32_t n) {
    if (std::memcmp(a, b, n * sizeof(wchar_t)) == 0) return true;
    if (n > static_cast<uint32_t>(kAnsiPathBytes)) return false;
    // The check that a conversion is exact allocates: no memory, no match.
    return reporting_out_of_memory(kNamesNoMemory, kModuleId, [&] {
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
    });
}

// The names are the identifiers' own bytes or converted on the stack; the
// check that a conversion is exact allocates.
int win9x_dir::compare_identifiers(const file_identifier* a, const file_identifier* b) {
    int order = -2;  // also when memory runs out
    reporting_out_of_memory(kCompareNoMemory, kModuleId, [&] {
        char converted_a[kAnsiPathBytes], converted_b[kAnsiPathBytes];
        std::string_view name_a, name_b;
        if (!identifier_ansi_name(a, converted_a, name_a) || !identifier_ansi_name(b, converted_b, name_b)) {
            store_error(kCompareForeign, kModuleId, Common::OpenError);
            return;
        }
        order = CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, name_a.data(), static_cast<int>(name_a.size()),
                               name_b.data(), static_cast<int>(name_b.size())) -
                2;
    });
    return order;
}

// ---------------------------------------------------------------------------
// The flavour's part of the operations shared with the NT folder.

namespace {

int widen_ansi(const char* text, int length, wchar_t* out, int capacity) {
    const int units = MultiByteToWideChar(CP_ACP, 0, text, length, out, capacity - 1);
    out[units] = 0;
    return units;
}

// is_share_root_ansi in the table's form: it takes a code page besides.
bool is_ansi_share_root(const std::string& path) { return is_share_root_ansi(path); }

}  // namespace

// A move whose name does not convert is refused without a cause.
const flavour_calls<char>& win9x_dir::calls() {
    static const flavour_calls<char> table = {
        kModuleId,
        kLocationBase,
        NO_ERROR,
        {&DeleteFileA, "DeleteFileA"},
        {&RemoveDirectoryA, "RemoveDirectoryA"},
        {&SetFileAttributesA, "SetFileAttributesA"},
        {&CreateDirectoryA, "CreateDirectoryA"},
        {&MoveFileA, "MoveFileA"},
        {&GetTempPathA, "GetTempPathA"},
        &GetModuleFileNameA,
        &last_error_record_ansi,
        &widen_ansi,
        &is_ansi_share_root,
    };
    return table;
}

bool win9x_dir::identifier_path(std::string& out, const the_identifier& identifier) const {
    // An identifier without ANSI bytes (made by another flavour) names its
    // entry by the UTF-16 name alone.
    if (!identifier.data()) return ansi_path(out, identifier.name());
    if (!ansi_folder_path(out)) return false;
    out += raw_ansi_name(identifier);
    return true;
}
