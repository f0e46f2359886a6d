#include "fs/win32/win32_path.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr size_t max_component_length = 255;
constexpr int64_t ms_from_1601_to_1970 = 11644473600000LL;
constexpr uint64_t fat_epoch_utc = 119600064000000000ULL;  // 1980-01-01 00:00 UTC
constexpr uint64_t filetime_units_per_minute = 600000000ULL;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_ascii_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Letters are compared and upper-cased by clearing bit 0x20, as the system's
// own path code does for drive letters.
wchar_t upper(wchar_t c) { return static_cast<wchar_t>(c & ~0x20); }

bool is_forbidden_in_path(wchar_t c) {
    return (c >= 1 && c <= 31) || c == L'"' || c == L'*' || c == L':' || c == L'<' || c == L'>' || c == L'?' ||
           c == L'|';
}

std::wstring drive_root(wchar_t letter) { return std::wstring{upper(letter), L':', L'\\'}; }

// "\\?\UNC\" in any case of "UNC", with either separator.
bool starts_with_long_unc(const wchar_t* path) {
    return is_separator(path[0]) && is_separator(path[1]) && path[2] == L'?' && is_separator(path[3]) &&
           upper(path[4]) == L'U' && upper(path[5]) == L'N' && upper(path[6]) == L'C' && is_separator(path[7]);
}

// The start of a path that begins with two separators; true for the long
// form ("\\?\"), whose components are names as they stand.
bool start_double_separator(const wchar_t* path, std::wstring& r, size_t& p) {
    if (starts_with_long_unc(path)) {
        r = L"\\\\";
        p = 8;
    } else if (path[2] == L'?' && is_separator(path[3]) && is_ascii_letter(path[4]) && path[5] == L':' &&
               (path[6] == 0 || is_separator(path[6]))) {
        r = drive_root(path[4]);
        p = 6;
    } else if (path[2] == L'?' && is_separator(path[3])) {
        r = L"\\\\?\\";
        p = 4;
    } else {
        r = L"\\\\";
        p = 2;
        return false;
    }
    return true;
}

// A root-relative path keeps the drive, or the "\\server\share\" or
// "\\?\volume\" part, of the base.
bool start_root_relative(const std::wstring& base, std::wstring& r) {
    if (base.size() < 3) return false;
    if (base[0] != L'\\') {
        r = base.substr(0, 3);
        return true;
    }
    int found = 0;
    for (size_t i = 1; i < base.size(); ++i) {
        if (base[i] == L'\\' && ++found == 3) {
            r = base.substr(0, i + 1);
            return true;
        }
    }
    return false;
}

// ".." cuts the last component; above a drive root or a server it reaches the
// computer root.
void go_up(std::wstring& r) {
    if (r.empty()) return;
    size_t cut = 0;
    for (size_t i = r.size() - 1; i-- > 0;) {
        if (r[i] == L'\\') {
            cut = i + 1;
            break;
        }
    }
    if (cut < 3)
        r.clear();
    else
        r.resize(cut);
}

// The Win32 name rules drop a component's trailing blanks and dots; a name
// of the long form keeps them, as the system does.
bool append_component(std::wstring& r, const wchar_t* begin, size_t length, bool as_named) {
    if (r.empty()) return false;  // a plain name against the computer root
    while (!as_named && length > 0 && (begin[length - 1] == L' ' || begin[length - 1] == L'.')) --length;
    if (length == 0 || length > max_component_length) return false;
    r.append(begin, length);
    r.push_back(L'\\');
    return true;
}

bool scan_components(std::wstring& r, const wchar_t* path, bool as_named) {
    for (const wchar_t* at = path; *at;) {
        if (is_separator(*at)) {
            ++at;
            continue;
        }
        const wchar_t* end = at;
        for (; *end && !is_separator(*end); ++end)
            if (is_forbidden_in_path(*end)) return false;
        const size_t length = static_cast<size_t>(end - at);
        if (length == 1 && at[0] == L'.') {
            // the folder itself
        } else if (length == 2 && at[0] == L'.' && at[1] == L'.') {
            go_up(r);
        } else if (!append_component(r, at, length, as_named)) {
            return false;
        }
        at = end;
    }
    return true;
}

}  // namespace

bool resolve_path(const std::wstring& base, std::wstring& out, const wchar_t* path) {
    if (!path || path[0] == 0) return false;
    std::wstring r;
    size_t p = 0;
    bool as_named = false;
    if (is_separator(path[0]) && is_separator(path[1])) {
        as_named = start_double_separator(path, r, p);
    } else if (is_separator(path[0])) {
        if (!start_root_relative(base, r)) return false;
        p = 1;
    } else if (is_ascii_letter(path[0]) && path[1] == L':') {
        const bool on_base_drive = !is_separator(path[2]) && !base.empty() && base[0] == upper(path[0]);
        r = on_base_drive ? base : drive_root(path[0]);
        p = 2;
    } else {
        r = base;
    }
    if (!scan_components(r, path + p, as_named)) return false;
    if (r == L"\\\\" || r == L"\\\\?\\") return false;
    out = r;
    return true;
}

void to_long_path_form(std::wstring& path) {
    if (path.empty()) return;
    if (path[0] != L'\\')
        path.insert(0, L"\\\\?\\");
    else if (path.size() < 3 || path[2] != L'?')
        path.insert(1, L"\\?\\UNC");
}

namespace {

// The digit of a COM or LPT device: 0 to 9, or the superscript 1, 2 or 3
// that the system's digit test also takes.  Versions differ on 0; the long
// form is right on each.
bool is_device_digit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || c == L'\u00b9' || c == L'\u00b2' || c == L'\u00b3';
}

// Whether `text` is `word` (upper-case ASCII) in any case of its letters.
bool equals_ignoring_case(std::wstring_view text, const char* word) {
    for (const wchar_t c : text) {
        if (*word == 0 || (is_ascii_letter(c) ? upper(c) : c) != static_cast<wchar_t>(*word)) return false;
        ++word;
    }
    return *word == 0;
}

// Whether the Win32 name rules take the name as a DOS device: the part
// before its first dot, with the blanks that end it dropped ("nul .txt"), is
// one of the names below in any case.  Windows versions differ on whether an
// extension still counts; every case is taken.
bool is_dos_device_name(std::wstring_view name) {
    std::wstring_view base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (equals_ignoring_case(base, device)) return true;
    if (base.size() != 4 || !is_device_digit(base[3])) return false;
    const std::wstring_view port = base.substr(0, 3);
    return equals_ignoring_case(port, "COM") || equals_ignoring_case(port, "LPT");
}

// Whether the Win32 name rules would change a name of the path: one that
// ends in a dot or a blank loses them, and a DOS device as the last name
// names the device.
bool has_name_the_rules_change(const std::wstring& path) {
    std::wstring_view last;
    for (size_t begin = 0; begin < path.size();) {
        const size_t end = std::min(path.find(L'\\', begin), path.size());
        const std::wstring_view name(path.data() + begin, end - begin);
        if (!name.empty()) {
            if (name.back() == L'.' || name.back() == L' ') return true;
            last = name;
        }
        begin = end + 1;
    }
    return is_dos_device_name(last);
}

}  // namespace

std::wstring win32_call_form(const std::wstring& resolved) {
    if (resolved.size() < MAX_PATH && !has_name_the_rules_change(resolved)) return resolved;
    std::wstring long_form = resolved;
    to_long_path_form(long_form);
    return long_form;
}

bool is_valid_entry_name(const wchar_t* name, bool drive_form) {
    if (!name) return false;
    if (drive_form) return is_ascii_letter(name[0]) && name[1] == L':' && name[2] == 0;
    if (name[0] == 0) return false;
    bool only_dots_and_blanks = true;
    for (const wchar_t* at = name; *at; ++at) {
        const wchar_t c = *at;
        if (is_forbidden_in_path(c) || c == L'/' || c == L'\\') return false;
        if (c != L'.' && c != L' ') only_dots_and_blanks = false;
    }
    return !only_dots_and_blanks;
}

uint64_t fat_unset_filetime(DWORD zone_answer, const TIME_ZONE_INFORMATION& zone) {
    LONG bias_minutes = 0;
    switch (zone_answer) {
    case TIME_ZONE_ID_STANDARD: bias_minutes = zone.Bias + zone.StandardBias; break;
    case TIME_ZONE_ID_DAYLIGHT: bias_minutes = zone.Bias + zone.DaylightBias; break;
    case TIME_ZONE_ID_UNKNOWN: bias_minutes = zone.Bias; break;
    default: break;  // the call failed
    }
    return fat_epoch_utc + static_cast<uint64_t>(static_cast<int64_t>(bias_minutes)) * filetime_units_per_minute;
}

namespace {

// Computed once per process, on first use (which may come before main, and
// on any thread: the run time guards the initialisation); a later change of
// the time zone does not move it.
uint64_t cached_fat_unset_filetime() {
    static const uint64_t value = [] {
        TIME_ZONE_INFORMATION zone{};
        const DWORD answer = GetTimeZoneInformation(&zone);
        return fat_unset_filetime(answer, zone);
    }();
    return value;
}

uint64_t as_u64(FILETIME t) { return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

}  // namespace

int64_t filetime_to_ms(FILETIME time) {
    const uint64_t units = as_u64(time);
    if (units == 0 || units == cached_fat_unset_filetime()) return 0;
    return static_cast<int64_t>(units / 10000) - ms_from_1601_to_1970;
}

FILETIME ms_to_filetime(int64_t ms) {
    FILETIME time{};
    if (ms == 0) return time;
    // Unsigned arithmetic: times outside the FILETIME range wrap instead of
    // overflowing.
    const uint64_t units = (static_cast<uint64_t>(ms) + static_cast<uint64_t>(ms_from_1601_to_1970)) * 10000;
    time.dwLowDateTime = static_cast<DWORD>(units);
    time.dwHighDateTime = static_cast<DWORD>(units >> 32);
    return time;
}

int drive_type_to_kind(uint32_t drive_type) {
    switch (drive_type) {
    case DRIVE_REMOVABLE: return 130;
    case DRIVE_FIXED: return 131;
    case DRIVE_REMOTE: return 132;
    case DRIVE_CDROM: return 133;
    case DRIVE_RAMDISK: return 136;
    default: return 137;
    }
}

const wchar_t* base_name(const wchar_t* path) {
    if (!path) return nullptr;
    const wchar_t* after = path;
    for (const wchar_t* at = path; *at; ++at)
        if (*at == L'\\' || *at == L'/') after = at + 1;
    return after;
}
