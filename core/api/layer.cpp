#include "core/api/layer.h"

#include "core/api/entry_points.h"
#include "core/api/layer_9x.h"

namespace Windows {

// Made and deleted by the start-up (core/startup/startup.cpp).
LayerNT* TheLayer = nullptr;

LayerNT::~LayerNT() = default;

ATOM LayerNT::RegisterClassEx(const WNDCLASSEXW* windowClass) { return RegisterClassExW(windowClass); }

LRESULT LayerNT::DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

LONG LayerNT::GetWindowLong(HWND window, int index) { return GetWindowLongW(window, index); }

LONG LayerNT::SetWindowLong(HWND window, int index, LONG value) { return SetWindowLongW(window, index, value); }

LRESULT LayerNT::SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(window, message, wParam, lParam);
}

BOOL LayerNT::SendNotifyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendNotifyMessageW(window, message, wParam, lParam);
}

BOOL LayerNT::PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(window, message, wParam, lParam);
}

HWND LayerNT::CreateDialogIndirectParam(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent,
                                        DLGPROC dialogProc, LPARAM initParam) {
    return CreateDialogIndirectParamW(instance, dialogTemplate, parent, dialogProc, initParam);
}

BOOL LayerNT::PeekMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
    return PeekMessageW(message, window, filterMin, filterMax, removeMessage);
}

LRESULT LayerNT::DispatchMessage(const MSG* message) { return DispatchMessageW(message); }

UINT LayerNT::RegisterClipboardFormat(LPCWSTR format) { return RegisterClipboardFormatW(format); }

int LayerNT::GetClipboardFormatName(UINT format, LPWSTR name, int cchMaxCount) {
    return GetClipboardFormatNameW(format, name, cchMaxCount);
}

BOOL LayerNT::FindNextFile(HANDLE find, LPWIN32_FIND_DATAW data) { return FindNextFileW(find, data); }

HANDLE LayerNT::FindFirstFile(LPCWSTR fileName, LPWIN32_FIND_DATAW data) { return FindFirstFileW(fileName, data); }

DWORD LayerNT::GetCurrentDirectory(DWORD nBufferLength, LPWSTR buffer) {
    return GetCurrentDirectoryW(nBufferLength, buffer);
}

BOOL LayerNT::SetCurrentDirectory(LPCWSTR path) { return SetCurrentDirectoryW(path); }

HANDLE LayerNT::CreateFile(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                           DWORD creation, DWORD flags, HANDLE templateFile) {
    return CreateFileW(fileName, access, shareMode, security, creation, flags, templateFile);
}

BOOL LayerNT::AppendMenu(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    return AppendMenuW(menu, flags, idNewItem, newItem);
}

BOOL LayerNT::ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    return ModifyMenuW(menu, position, flags, idNewItem, newItem);
}

DWORD LayerNT::FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                             DWORD nSize, va_list* arguments) {
    return FormatMessageW(flags, source, messageId, languageId, buffer, nSize, arguments);
}

DWORD LayerNT::GetTempPath(DWORD nBufferLength, LPWSTR buffer) { return GetTempPathW(nBufferLength, buffer); }

UINT LayerNT::GetTempFileName(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
    return GetTempFileNameW(path, prefix, unique, tempFileName);
}

DWORD LayerNT::GetLogicalDriveStrings(DWORD nBufferLength, LPWSTR buffer) {
    return GetLogicalDriveStringsW(nBufferLength, buffer);
}

UINT LayerNT::GetDriveType(LPCWSTR rootPath) { return GetDriveTypeW(rootPath); }

UINT LayerNT::GetSystemDirectory(LPWSTR buffer, UINT uSize) { return GetSystemDirectoryW(buffer, uSize); }

UINT LayerNT::GetWindowsDirectory(LPWSTR buffer, UINT uSize) { return GetWindowsDirectoryW(buffer, uSize); }

DWORD LayerNT::GetShortPathName(LPCWSTR longPath, LPWSTR shortPath, DWORD cchBuffer) {
    return GetShortPathNameW(longPath, shortPath, cchBuffer);
}

BOOL LayerNT::CreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
    return CreateDirectoryW(path, security);
}

BOOL LayerNT::RemoveDirectory(LPCWSTR path) { return RemoveDirectoryW(path); }

DWORD LayerNT::GetFileAttributes(LPCWSTR fileName) { return GetFileAttributesW(fileName); }

BOOL LayerNT::SetFileAttributes(LPCWSTR fileName, DWORD attributes) {
    return SetFileAttributesW(fileName, attributes);
}

BOOL LayerNT::DeleteFile(LPCWSTR fileName) { return DeleteFileW(fileName); }

BOOL LayerNT::CopyFile(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
    return CopyFileW(existingFileName, newFileName, failIfExists);
}

BOOL LayerNT::MoveFile(LPCWSTR existingFileName, LPCWSTR newFileName) {
    return MoveFileW(existingFileName, newFileName);
}

BOOL LayerNT::MoveFileEx(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    return MoveFileExW(existingFileName, newFileName, flags);
}

DWORD LayerNT::GetFullPathName(LPCWSTR fileName, DWORD nBufferLength, LPWSTR buffer, LPWSTR* filePart) {
    return GetFullPathNameW(fileName, nBufferLength, buffer, filePart);
}

BOOL LayerNT::SetWindowText(HWND window, LPCWSTR text) { return SetWindowTextW(window, text); }

void LayerNT::OutputDebugString(LPCWSTR text) { OutputDebugStringW(text); }

LONG LayerNT::RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    return RegOpenKeyExW(key, subKey, options, desired, result);
}

LONG LayerNT::RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                             LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
    return RegCreateKeyExW(key, subKey, reserved, keyClass, options, desired, security, result, disposition);
}

LONG LayerNT::RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPWSTR keyClass,
                           LPDWORD cchClass, PFILETIME lastWriteTime) {
    return RegEnumKeyExW(key, index, name, cchName, reserved, keyClass, cchClass, lastWriteTime);
}

LONG LayerNT::RegEnumValue(HKEY key, DWORD index, LPWSTR valueName, LPDWORD cchValueName, LPDWORD reserved,
                           LPDWORD type, LPBYTE data, LPDWORD cbData) {
    return RegEnumValueW(key, index, valueName, cchValueName, reserved, type, data, cbData);
}

LONG LayerNT::RegDeleteKey(HKEY key, LPCWSTR subKey) { return RegDeleteKeyW(key, subKey); }

LONG LayerNT::RegSetValueEx(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData) {
    return RegSetValueExW(key, valueName, reserved, type, data, cbData);
}

LONG LayerNT::RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                              LPDWORD cbData) {
    return RegQueryValueExW(key, valueName, reserved, type, data, cbData);
}

LONG LayerNT::RegDeleteValue(HKEY key, LPCWSTR valueName) { return RegDeleteValueW(key, valueName); }

BOOL LayerNT::SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
    return SystemParametersInfoW(action, uiParam, pvParam, winIni);
}

HFONT LayerNT::CreateFontIndirect(const LOGFONTW* font) { return CreateFontIndirectW(font); }

BOOL LayerNT::GetTextMetrics(HDC dc, LPTEXTMETRICW metrics) { return GetTextMetricsW(dc, metrics); }

int LayerNT::EnumFontFamiliesEx(HDC dc, LPLOGFONTW font, FONTENUMPROCW callback, LPARAM lParam, DWORD flags) {
    return EnumFontFamiliesExW(dc, font, callback, lParam, flags);
}

DWORD LayerNT::ExpandEnvironmentStrings(LPCWSTR source, LPWSTR destination, DWORD nSize) {
    return ExpandEnvironmentStringsW(source, destination, nSize);
}

BOOL LayerNT::GetOpenFileName(LPOPENFILENAMEW dialog) { return GetOpenFileNameW(dialog); }

BOOL LayerNT::GetSaveFileName(LPOPENFILENAMEW dialog) { return GetSaveFileNameW(dialog); }

SHORT LayerNT::VkKeyScan(WCHAR character) { return VkKeyScanW(character); }

SHORT LayerNT::VkKeyScanEx(WCHAR character, HKL layout) { return VkKeyScanExW(character, layout); }

BOOL LayerNT::WinHelp(HWND window, LPCWSTR helpFile, UINT command, ULONG_PTR data) {
    return WinHelpW(window, helpFile, command, data);
}

HMODULE LayerNT::LoadLibrary(LPCWSTR fileName) { return LoadLibraryW(fileName); }

HMODULE LayerNT::LoadLibraryEx(LPCWSTR fileName, HANDLE file, DWORD flags) {
    return LoadLibraryExW(fileName, file, flags);
}

BOOL LayerNT::CreateProcess(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                            LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD creationFlags,
                            LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                            LPPROCESS_INFORMATION processInformation) {
    return CreateProcessW(applicationName, commandLine, processSecurity, threadSecurity, inheritHandles,
                          creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

void LayerNT::GetStartupInfo(LPSTARTUPINFOW startupInfo) { GetStartupInfoW(startupInfo); }

BOOL LayerNT::GetUserName(LPWSTR buffer, LPDWORD pcbBuffer) { return GetUserNameW(buffer, pcbBuffer); }

BOOL LayerNT::GetComputerName(LPWSTR buffer, LPDWORD nSize) { return GetComputerNameW(buffer, nSize); }

BOOL LayerNT::SetComputerName(LPCWSTR computerName) { return SetComputerNameW(computerName); }

DWORD LayerNT::GetModuleFileName(HMODULE module, LPWSTR fileName, DWORD nSize) {
    return GetModuleFileNameW(module, fileName, nSize);
}

int LayerNT::GetLocaleInfo(LCID locale, LCTYPE type, LPWSTR data, int cchData) {
    return GetLocaleInfoW(locale, type, data, cchData);
}

int LayerNT::GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR timeText,
                           int cchTime) {
    return GetTimeFormatW(locale, flags, time, format, timeText, cchTime);
}

int LayerNT::GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR dateText,
                           int cchDate) {
    return GetDateFormatW(locale, flags, date, format, dateText, cchDate);
}

int LayerNT::GetNumberFormat(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR numberText,
                             int cchNumber) {
    return GetNumberFormatW(locale, flags, value, format, numberText, cchNumber);
}

HINSTANCE LayerNT::ShellExecute(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                                INT showCommand) {
    return ShellExecuteW(window, operation, file, parameters, directory, showCommand);
}

BOOL LayerNT::ShellExecuteEx(SHELLEXECUTEINFOW* info) { return ShellExecuteExW(info); }

DWORD_PTR LayerNT::SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT cbFileInfo, UINT flags) {
    return CallOptional(EntryPoints.SHGetFileInfoW, DWORD_PTR{0}, path, attributes, info, cbFileInfo, flags);
}

BOOL LayerNT::SHGetPathFromIDList(LPCITEMIDLIST idList, LPWSTR path) {
    return CallOptional(EntryPoints.SHGetPathFromIDListW, BOOL{FALSE}, idList, path);
}

BOOL LayerNT::Shell_NotifyIcon(DWORD message, PNOTIFYICONDATAW data) {
    return CallOptional(EntryPoints.Shell_NotifyIconW, BOOL{FALSE}, message, data);
}

BOOL LayerNT::Process32First(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return CallOptional(EntryPoints.Process32FirstW, BOOL{FALSE}, snapshot, entry);
}

BOOL LayerNT::Process32Next(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return CallOptional(EntryPoints.Process32NextW, BOOL{FALSE}, snapshot, entry);
}

BOOL LayerNT::Module32First(HANDLE snapshot, LPMODULEENTRY32W entry) {
    return CallOptional(EntryPoints.Module32FirstW, BOOL{FALSE}, snapshot, entry);
}

DWORD LayerNT::GetFileVersionInfoSize(LPCWSTR fileName, LPDWORD handle) {
    return CallOptional(EntryPoints.GetFileVersionInfoSizeW, DWORD{0}, fileName, handle);
}

BOOL LayerNT::GetFileVersionInfo(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data) {
    return CallOptional(EntryPoints.GetFileVersionInfoW, BOOL{FALSE}, fileName, handle, length, data);
}

BOOL LayerNT::VerQueryValue(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
    return CallOptional(EntryPoints.VerQueryValueW, BOOL{FALSE}, block, subBlock, buffer, length);
}

BOOL LayerNT::CredWrite(PCREDENTIALW credential, DWORD flags) {
    return CallOptional(EntryPoints.CredWriteW, BOOL{FALSE}, credential, flags);
}

BOOL LayerNT::CredRead(LPCWSTR targetName, DWORD type, DWORD flags, PCREDENTIALW* credential) {
    return CallOptional(EntryPoints.CredReadW, BOOL{FALSE}, targetName, type, flags, credential);
}

BOOL LayerNT::CredDelete(LPCWSTR targetName, DWORD type, DWORD flags) {
    return CallOptional(EntryPoints.CredDeleteW, BOOL{FALSE}, targetName, type, flags);
}

void LayerNT::CredFree(PVOID buffer) {
    if (EntryPoints.CredFree)
        EntryPoints.CredFree(buffer);
    else
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
}

BOOL LayerNT::CredEnumerate(LPCWSTR filter, DWORD flags, DWORD* count, PCREDENTIALW** credentials) {
    return CallOptional(EntryPoints.CredEnumerateW, BOOL{FALSE}, filter, flags, count, credentials);
}

BOOL LayerNT::CredMarshalCredential(CRED_MARSHAL_TYPE type, PVOID credential, LPWSTR* marshaled) {
    return CallOptional(EntryPoints.CredMarshalCredentialW, BOOL{FALSE}, type, credential, marshaled);
}

BOOL LayerNT::CredUnmarshalCredential(LPCWSTR marshaled, PCRED_MARSHAL_TYPE type, PVOID* credential) {
    return CallOptional(EntryPoints.CredUnmarshalCredentialW, BOOL{FALSE}, marshaled, type, credential);
}

BOOL LayerNT::WriteConsole(HANDLE console, const VOID* buffer, DWORD charsToWrite, LPDWORD charsWritten,
                           LPVOID reserved) {
    return WriteConsoleW(console, buffer, charsToWrite, charsWritten, reserved);
}

DWORD LayerNT::GetEnvironmentVariable(LPCWSTR name, LPWSTR buffer, DWORD nSize) {
    return GetEnvironmentVariableW(name, buffer, nSize);
}

BOOL LayerNT::SetEnvironmentVariable(LPCWSTR name, LPCWSTR value) { return SetEnvironmentVariableW(name, value); }

// Without the entry point the key goes through this layer's own RegDeleteKey
// (a flavour's conversion applies); the access mask and reserved argument
// have no meaning there.
LONG LayerNT::RegDeleteKeyEx(HKEY key, LPCWSTR subKey, REGSAM desired, DWORD reserved) {
    if (!EntryPoints.RegDeleteKeyExW) return RegDeleteKey(key, subKey);
    return EntryPoints.RegDeleteKeyExW(key, subKey, desired, reserved);
}

BOOL LayerNT::Wow64DisableWow64FsRedirection(PVOID* oldValue) {
    if (!EntryPoints.Wow64DisableWow64FsRedirection) return FALSE;
    return EntryPoints.Wow64DisableWow64FsRedirection(oldValue);
}

BOOL LayerNT::Wow64RevertWow64FsRedirection(PVOID oldValue) {
    if (!EntryPoints.Wow64RevertWow64FsRedirection) return FALSE;
    return EntryPoints.Wow64RevertWow64FsRedirection(oldValue);
}

void LayerNT::GetNativeSystemInfo(LPSYSTEM_INFO info) {
    if (EntryPoints.GetNativeSystemInfo)
        EntryPoints.GetNativeSystemInfo(info);
    else
        GetSystemInfo(info);
}

LayerNT* CreateLayer() { return CreateLayerForVersion(GetVersion()); }

}  // namespace Windows
