// Path resolution with the long and call forms of a resolved path,
// entry-name checks, file-time conversion, drive kinds and the test for a
// path on the network, shared by every Win32 folder and by what starts
// programs from such a folder.
//
// A resolved path is absolute and ends with '\' after every component: a
// drive path starts with an upper-case letter and ":\", a UNC path with "\\"
// and the server, a volume path keeps its "\\?\" prefix, and the empty
// string names the computer root (the folder whose entries are the drives).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32.h"

// Resolves `path` against `base` (itself resolved, or empty for the computer
// root).  Trailing blanks and dots are dropped from the components of a
// path, as the Win32 name rules drop them, except after the long-form
// prefix "\\?\".  On failure `out` is left unchanged and the result is false.
bool resolve_path(const std::wstring& base, std::wstring& out, const wchar_t* path);

// The long form of a resolved path (or of one with a name appended):
// "\\?\" in front of a drive path, "\\?\UNC\" in place of the leading "\\"
// of a UNC path; a volume path has it already.  Resolution keeps the names
// of a long path as they stand, trailing dots and blanks included.
void to_long_path_form(std::wstring& path);

// A resolved path as a call that applies the Win32 name rules and the
// MAX_PATH limit should get it (CreateProcessW's program and working
// folder): the path itself where it is shorter than MAX_PATH and the rules
// would change none of its names, else its long form, which they leave as
// it stands.  The rules change a name that ends in a dot or a blank: the
// last name loses them, and a folder's name on the way loses a single dot
// (its blanks stay there, but the long form names it as it stands too).
// They change a DOS device name, which the system looks for in the last name
// alone (a folder's own name where the path ends in '\'): the path then
// names the device.  A device name is one whose part before the first dot,
// without the blanks that end it, is CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM or LPT with a digit 0-9 or a superscript 1-3, in any case ("nul.exe",
// "Aux .txt", "conin$.x"); versions differ on 0 and on whether an extension
// still counts, and the long form is right on each.
std::wstring win32_call_form(const std::wstring& resolved);

// One entry name without separators; in drive form exactly "X:".
bool is_valid_entry_name(const wchar_t* name, bool drive_form);

// The library's time unit: signed milliseconds since 1970-01-01 UTC, 0 for
// "no time".
int64_t filetime_to_ms(FILETIME time);
FILETIME ms_to_filetime(int64_t ms);

// The FILETIME that FAT volumes show for an unset time: 1980-01-01 00:00 in
// local time, from GetTimeZoneInformation's answer and data.
uint64_t fat_unset_filetime(DWORD zone_answer, const TIME_ZONE_INFORMATION& zone);

// Whether `path` names an entry on the network: a UNC path, or a drive path
// (plain or long form) whose drive is remote.  Inline: the restore's fuzzer
// builds the restore natively, without this header's source file.
inline bool is_network_path(const wchar_t* path) {
    const std::wstring text(path);
    const std::wstring long_prefix = L"\\\\?\\";
    if (text.compare(0, long_prefix.size(), long_prefix) == 0) {
        // The long form of a UNC path, or of a drive path.
        if (text.compare(long_prefix.size(), 4, L"UNC\\") == 0) return true;
    } else if (text.compare(0, 2, L"\\\\") == 0) {
        return true;
    }
    const size_t colon = text.find(L':');
    if (colon == std::wstring::npos || colon >= 6 || text.compare(colon + 1, 1, L"\\") != 0) return false;
    const std::wstring root = text.substr(0, colon + 2);
    return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

// Entry kind of a GetDriveType result.
int drive_type_to_kind(uint32_t drive_type);

// The part of a path after its last '/' or '\'; null for null.
const wchar_t* base_name(const wchar_t* path);
