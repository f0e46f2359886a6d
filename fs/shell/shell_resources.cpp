#include "fs/shell/shell_resources.h"

#include "fs/shell/shell_library.h"
#include "platform/win32.h"

namespace {

LANGID cached_language = 0xFFFF;

BOOL CALLBACK take_first_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
    *reinterpret_cast<LANGID*>(found) = language;
    return FALSE;
}

BOOL CALLBACK take_first_version(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR found) {
    EnumResourceLanguagesW(module, type, name, take_first_language, found);
    return FALSE;
}

// The language of the shell's own resources, which the shfolder texts
// follow.
LANGID shell_language() {
    if (cached_language != 0xFFFF) return cached_language;
    LANGID language = 0xFFFF;
    const HMODULE shell32 = GetModuleHandleA("shell32");
    if (shell32)
        EnumResourceNamesW(shell32, MAKEINTRESOURCEW(16), take_first_version, reinterpret_cast<LONG_PTR>(&language));
    cached_language = language != 0xFFFF ? language : GetSystemDefaultLangID();
    return cached_language;
}

}  // namespace

// The fourth text of the shfolder library's first string block: the name
// of the common application-data folder.  A block is a run of counted
// strings; each length is checked against the resource's size.
bool shfolder_common_data_name(std::wstring& out) {
    const HMODULE shfolder = shfolder_library();
    if (!shfolder) return false;
    HRSRC found = FindResourceExW(shfolder, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(1), shell_language());
    if (!found) found = FindResourceExW(shfolder, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(1), 1033);
    if (!found) return false;
    const HGLOBAL loaded = LoadResource(shfolder, found);
    const auto* units = static_cast<const WORD*>(loaded ? LockResource(loaded) : nullptr);
    if (!units) return false;
    const size_t total = SizeofResource(shfolder, found) / sizeof(WORD);
    size_t at = 0;
    for (int index = 0; index < 3; ++index) {
        if (at >= total || units[at] > total - at - 1) return false;
        at += 1 + units[at];
    }
    if (at >= total || units[at] > total - at - 1) return false;
    out.assign(reinterpret_cast<const wchar_t*>(units + at + 1), units[at]);
    return true;
}
