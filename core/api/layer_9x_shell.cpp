// The 9x layer's shell, tool help and version information.
#include "core/api/layer_9x.h"

#include <cstddef>
#include <memory>

#include "core/api/ansi_text.h"
#include "core/api/entry_points.h"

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
    return CallIntoWide(path, MAX_PATH, [&](char* narrow) { return SHGetPathFromIDListA(idList, narrow); });
}

BOOL Layer9x::Shell_NotifyIconAnsi(DWORD message, PNOTIFYICONDATAW data) {
    if (!data) return Shell_NotifyIconA(message, nullptr);
    NOTIFYICONDATAA ansi{};
    ansi.cbSize = kNotifyIconAnsiSize;
    ansi.hWnd = data->hWnd;
    ansi.uID = data->uID;
    ansi.uFlags = data->uFlags;
    ansi.uCallbackMessage = data->uCallbackMessage;
    ansi.hIcon = data->hIcon;
    ansi.dwState = data->dwState;
    ansi.dwStateMask = data->dwStateMask;
    ansi.uTimeout = data->uTimeout;
    ansi.dwInfoFlags = data->dwInfoFlags;
    // The tip keeps its last byte free, so that the converted text always
    // ends inside the array.
    if (data->uFlags & NIF_TIP)
        NarrowInto(data->szTip, kNotifyTipUnits, ansi.szTip, static_cast<int>(sizeof ansi.szTip) - 1);
    if (data->uFlags & NIF_INFO) {
        NarrowInto(data->szInfo, 256, ansi.szInfo, 256);
        NarrowInto(data->szInfoTitle, 64, ansi.szInfoTitle, 64);
    }
    return Shell_NotifyIconA(message, &ansi);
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
    return CallOptional(VersionAnsi().GetFileVersionInfoSizeA, DWORD{0}, NarrowCopy(fileName).get(), handle);
}

BOOL Layer9x::GetFileVersionInfo(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data) {
    return CallOptional(VersionAnsi().GetFileVersionInfoA, BOOL{FALSE}, NarrowCopy(fileName).get(), handle, length,
                        data);
}

BOOL Layer9x::VerQueryValue(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
    return CallOptional(VersionAnsi().VerQueryValueA, BOOL{FALSE}, block, NarrowCopy(subBlock).get(), buffer, length);
}

}  // namespace Windows
