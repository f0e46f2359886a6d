// The 9x layer's shell, tool help and version information.
#include "core/api/layer_9x.h"

#include <cstddef>
#include <cwchar>
#include <memory>

#include "core/api/ansi_text.h"
#include "core/api/entry_points.h"
#include "core/api/layer_9x_calls.h"

namespace Windows {

namespace {

// The ANSI forms as the 9x family defines them; only a 32-bit build has
// their documented sizes (pointers and handles are wider on a 64-bit one).
constexpr DWORD kNotifyIconAnsiSize = offsetof(NOTIFYICONDATAA, guidItem);
constexpr UINT kShFileInfoAnsiSize = sizeof(SHFILEINFOA);
constexpr int kNotifyTipUnits = 64;  // the 9x shell shows at most this much of a tip

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(SHFILEINFOA) == 352, "9x shell file info");
static_assert(sizeof(SHELLEXECUTEINFOA) == 60, "9x shell execute info");
static_assert(sizeof(tagPROCESSENTRY32) == 296, "9x process entry");
static_assert(sizeof(tagMODULEENTRY32) == 548, "9x module entry");
static_assert(kNotifyIconAnsiSize == 488, "9x notify icon data");
#endif

template <typename From, typename To>
void CopyShFileInfoNumbers(const From& from, To& to) {
    to.hIcon = from.hIcon;
    to.iIcon = from.iIcon;
    to.dwAttributes = from.dwAttributes;
}

template <typename From, typename To>
void CopyShellExecuteNumbers(const From& from, To& to) {
    to.fMask = from.fMask;
    to.hwnd = from.hwnd;
    to.nShow = from.nShow;
    to.hInstApp = from.hInstApp;
    to.lpIDList = from.lpIDList;
    to.hkeyClass = from.hkeyClass;
    to.dwHotKey = from.dwHotKey;
    to.hIcon = from.hIcon;
    to.hProcess = from.hProcess;
}

// The members that the second version of the structure added.
void SecondVersionToAnsi(const NOTIFYICONDATAW& wide, NOTIFYICONDATAA& ansi) {
    ansi.dwState = wide.dwState;
    ansi.dwStateMask = wide.dwStateMask;
    ansi.uTimeout = wide.uTimeout;
    ansi.dwInfoFlags = wide.dwInfoFlags;
    if (wide.uFlags & NIF_INFO) {
        NarrowInto(wide.szInfo, 256, ansi.szInfo, 256);
        NarrowInto(wide.szInfoTitle, 64, ansi.szInfoTitle, 64);
    }
}

// The ANSI functions of the version library, which the program does not
// import; looked up once in the system folder's copy.
struct VersionAnsiEntryPoints {
    DWORD(WINAPI* GetFileVersionInfoSizeA)(LPCSTR, LPDWORD);
    BOOL(WINAPI* GetFileVersionInfoA)(LPCSTR, DWORD, DWORD, LPVOID);
    BOOL(WINAPI* VerQueryValueA)(LPCVOID, LPCSTR, LPVOID*, PUINT);
};

VersionAnsiEntryPoints LookupVersionAnsi() {
    const HMODULE version = LoadSystemLibrary("version");
    VersionAnsiEntryPoints table{};
    BindEntryPoint(table.GetFileVersionInfoSizeA, version, "GetFileVersionInfoSizeA");
    BindEntryPoint(table.GetFileVersionInfoA, version, "GetFileVersionInfoA");
    BindEntryPoint(table.VerQueryValueA, version, "VerQueryValueA");
    return table;
}

const VersionAnsiEntryPoints& VersionAnsi() {
    static const VersionAnsiEntryPoints table = LookupVersionAnsi();
    return table;
}

// A block of the 9x GetFileVersionInfo: this header, the ANSI function's
// block of `ansiBytes`, then room for the wide text of the string values.
// A value whose ANSI text begins at offset n of the ANSI block gets its
// wide text at unit n of the room: each value has a place of its own, which
// lives as long as the caller's block, as the wide function's texts do.
struct VersionBlockHeader {
    DWORD signature;
    DWORD ansiBytes;  // a multiple of 4, so that the room is aligned for wide text
};
constexpr DWORD kVersionBlockSignature = 0x57583956;  // "V9XW"

DWORD RoundUpToDword(DWORD bytes) { return (bytes + 3) & ~DWORD{3}; }

// The room holds a unit per ANSI byte and a terminator for a value that
// ends with the ANSI block without one.
DWORD WideVersionBlockBytes(DWORD ansiBytes) {
    return sizeof(VersionBlockHeader) + ansiBytes + (ansiBytes + 1) * sizeof(wchar_t);
}

// The most ANSI bytes that a block of `length` bytes holds with their room.
DWORD AnsiShareOf(DWORD length) {
    const DWORD fixed = sizeof(VersionBlockHeader) + sizeof(wchar_t);
    return length > fixed ? ((length - fixed) / (1 + sizeof(wchar_t))) & ~DWORD{3} : 0;
}

BOOL FailWith(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The values under \StringFileInfo\ are text; the root and
// \VarFileInfo\Translation are binary and stay as the ANSI function gives
// them.
bool IsStringValue(LPCWSTR subBlock) {
    if (!subBlock) return false;
    while (*subBlock == L'\\') ++subBlock;
    return _wcsnicmp(subBlock, L"StringFileInfo\\", 15) == 0;
}

// Widens the string value that the ANSI function found into its place in
// the room, and points the caller there; the length becomes units, the
// terminator counted as the ANSI function counted it.  False for a value
// that does not lie within the ANSI block.
bool WidenStringValue(const VersionBlockHeader& header, LPVOID& value, UINT& length) {
    // The caller hands the block in as const, as to the wide function; its
    // room is the layer's to write.
    char* ansi = const_cast<char*>(reinterpret_cast<const char*>(&header + 1));
    const char* text = static_cast<const char*>(value);
    if (text < ansi || text > ansi + header.ansiBytes) return false;
    const DWORD offset = static_cast<DWORD>(text - ansi);
    if (length > header.ansiBytes - offset) return false;
    wchar_t* wide = reinterpret_cast<wchar_t*>(ansi + header.ansiBytes) + offset;
    const int bytes = static_cast<int>(length);
    const int units = WidenInto(text, bytes, wide, bytes);
    if (units == 0 || wide[units - 1] != 0) wide[units] = 0;
    value = wide;
    length = static_cast<UINT>(units);
    return true;
}

void ProcessEntryToWide(const tagPROCESSENTRY32& ansi, PROCESSENTRY32W& wide) {
    wide.cntUsage = ansi.cntUsage;
    wide.th32ProcessID = ansi.th32ProcessID;
    wide.th32DefaultHeapID = ansi.th32DefaultHeapID;
    wide.th32ModuleID = ansi.th32ModuleID;
    wide.cntThreads = ansi.cntThreads;
    wide.th32ParentProcessID = ansi.th32ParentProcessID;
    wide.pcPriClassBase = ansi.pcPriClassBase;
    wide.dwFlags = ansi.dwFlags;
    WidenInto(ansi.szExeFile, MAX_PATH, wide.szExeFile, MAX_PATH);
}

using ProcessStepA = BOOL WINAPI(HANDLE, tagPROCESSENTRY32*);

BOOL ProcessStep(ProcessStepA* step, HANDLE snapshot, LPPROCESSENTRY32W entry) {
    tagPROCESSENTRY32 ansi{};
    ansi.dwSize = sizeof ansi;
    const BOOL result = CallOptional(step, BOOL{FALSE}, snapshot, &ansi);
    if (result && entry) ProcessEntryToWide(ansi, *entry);
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// The shell.

HINSTANCE Layer9x::ShellExecute(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                                INT showCommand) {
    const AnsiName target(file), arguments(parameters), folder(directory);
    // The shell's answer for a failure is a value of 32 or less.
    if (!target.exact || !arguments.exact || !folder.exact)
        return RefuseName(reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_FNF)));
    return ShellExecuteA(window, NarrowCopy(operation).get(), target.get(), arguments.get(), folder.get(),
                         showCommand);
}

BOOL Layer9x::ShellExecuteEx(SHELLEXECUTEINFOW* info) {
    if (!info) return ShellExecuteExA(nullptr);
    const AnsiName file(info->lpFile), parameters(info->lpParameters), directory(info->lpDirectory);
    if (!file.exact || !parameters.exact || !directory.exact) return RefuseName(FALSE);
    SHELLEXECUTEINFOA ansi{};
    ansi.cbSize = sizeof ansi;
    CopyShellExecuteNumbers(*info, ansi);
    const std::unique_ptr<char[]> verb = NarrowCopy(info->lpVerb);
    const std::unique_ptr<char[]> className =
        (info->fMask & SEE_MASK_CLASSNAME) ? NarrowCopy(info->lpClass) : nullptr;
    ansi.lpVerb = verb.get();
    ansi.lpFile = file.get();
    ansi.lpParameters = parameters.get();
    ansi.lpDirectory = directory.get();
    ansi.lpClass = className.get();
    const BOOL result = ShellExecuteExA(&ansi);
    CopyShellExecuteNumbers(ansi, *info);
    return result;
}

DWORD_PTR Layer9x::SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT, UINT flags) {
    const bool isIdList = (flags & SHGFI_PIDL) != 0;
    const AnsiName narrowPath(isIdList ? nullptr : path);
    if (!narrowPath.exact) return RefuseName(DWORD_PTR{0});
    SHFILEINFOA ansi{};
    if (info) {
        CopyShFileInfoNumbers(*info, ansi);
        NarrowInto(info->szDisplayName, MAX_PATH, ansi.szDisplayName, MAX_PATH);
        NarrowInto(info->szTypeName, 80, ansi.szTypeName, 80);
    }
    const DWORD_PTR result = SHGetFileInfoA(isIdList ? reinterpret_cast<LPCSTR>(path) : narrowPath.get(), attributes,
                                            info ? &ansi : nullptr, kShFileInfoAnsiSize, flags);
    if (result && info) {
        CopyShFileInfoNumbers(ansi, *info);
        WidenInto(ansi.szDisplayName, MAX_PATH, info->szDisplayName, MAX_PATH);
        WidenInto(ansi.szTypeName, 80, info->szTypeName, 80);
    }
    return result;
}

BOOL Layer9x::SHGetPathFromIDList(LPCITEMIDLIST idList, LPWSTR path) {
    AnsiTextOut text(MAX_PATH);
    const BOOL result = SHGetPathFromIDListA(idList, text.Buffer());
    if (!result) return result;
    // The path's MAX_PATH bytes are no more units.
    text.Widen();
    text.CopyTo(path, MAX_PATH);
    return result;
}

// The caller's structure is of the first version, which ends after a tip
// of 64 units, or of a later one, as its cbSize says: nothing past what
// that covers is read.
BOOL Layer9x::Shell_NotifyIconAnsi(DWORD message, PNOTIFYICONDATAW data) {
    if (!data) return Layer9xFunctions.notifyIcon(message, nullptr);
    if (data->cbSize < NOTIFYICONDATAW_V1_SIZE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    NOTIFYICONDATAA ansi{};
    ansi.cbSize = kNotifyIconAnsiSize;
    ansi.hWnd = data->hWnd;
    ansi.uID = data->uID;
    ansi.uFlags = data->uFlags;
    ansi.uCallbackMessage = data->uCallbackMessage;
    ansi.hIcon = data->hIcon;
    // The tip keeps its last byte free, so that the converted text always
    // ends inside the array.
    if (data->uFlags & NIF_TIP)
        NarrowInto(data->szTip, kNotifyTipUnits, ansi.szTip, static_cast<int>(sizeof ansi.szTip) - 1);
    if (data->cbSize >= NOTIFYICONDATAW_V2_SIZE) SecondVersionToAnsi(*data, ansi);
    return Layer9xFunctions.notifyIcon(message, &ansi);
}

// ---------------------------------------------------------------------------
// Tool help and version information.

BOOL Layer9x::Process32First(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return ProcessStep(EntryPoints.Process32First, snapshot, entry);
}

BOOL Layer9x::Process32Next(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return ProcessStep(EntryPoints.Process32Next, snapshot, entry);
}

BOOL Layer9x::Module32First(HANDLE snapshot, LPMODULEENTRY32W entry) {
    tagMODULEENTRY32 ansi{};
    ansi.dwSize = sizeof ansi;
    const BOOL result = CallOptional(EntryPoints.Module32First, BOOL{FALSE}, snapshot, &ansi);
    if (!result || !entry) return result;
    entry->th32ModuleID = ansi.th32ModuleID;
    entry->th32ProcessID = ansi.th32ProcessID;
    entry->GlblcntUsage = ansi.GlblcntUsage;
    entry->ProccntUsage = ansi.ProccntUsage;
    entry->modBaseAddr = ansi.modBaseAddr;
    entry->modBaseSize = ansi.modBaseSize;
    entry->hModule = ansi.hModule;
    WidenInto(ansi.szModule, MAX_MODULE_NAME32 + 1, entry->szModule, MAX_MODULE_NAME32 + 1);
    WidenInto(ansi.szExePath, MAX_PATH, entry->szExePath, MAX_PATH);
    return result;
}

DWORD Layer9x::GetFileVersionInfoSize(LPCWSTR fileName, LPDWORD handle) {
    const AnsiName name(fileName);
    if (!name.exact) return RefuseName(DWORD{0});
    const DWORD ansiBytes = CallOptional(VersionAnsi().GetFileVersionInfoSizeA, DWORD{0}, name.get(), handle);
    return ansiBytes ? WideVersionBlockBytes(RoundUpToDword(ansiBytes)) : 0;
}

BOOL Layer9x::GetFileVersionInfo(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data) {
    const AnsiName name(fileName);
    if (!name.exact) return RefuseName(FALSE);
    if (!data) return FailWith(ERROR_INVALID_DATA);
    const DWORD ansiBytes = AnsiShareOf(length);
    if (ansiBytes == 0) return FailWith(ERROR_INSUFFICIENT_BUFFER);
    auto* header = static_cast<VersionBlockHeader*>(data);
    header->signature = 0;
    const BOOL result =
        CallOptional(VersionAnsi().GetFileVersionInfoA, BOOL{FALSE}, name.get(), handle, ansiBytes, header + 1);
    if (result) *header = {kVersionBlockSignature, ansiBytes};
    return result;
}

BOOL Layer9x::VerQueryValue(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
    const auto* header = static_cast<const VersionBlockHeader*>(block);
    if (!header || header->signature != kVersionBlockSignature) return FailWith(ERROR_INVALID_DATA);
    const BOOL result = CallOptional(VersionAnsi().VerQueryValueA, BOOL{FALSE}, header + 1,
                                     NarrowCopy(subBlock).get(), buffer, length);
    if (!result || !buffer || !length || !IsStringValue(subBlock)) return result;
    return WidenStringValue(*header, *buffer, *length) ? result : FailWith(ERROR_INVALID_DATA);
}

}  // namespace Windows
