// The Win32 API layer: one virtual operation per wrapped wide function.
//
// Each operation takes the arguments of the wide Win32 function whose name
// it bears and answers as that function does (result and last-error value).
// The NT flavour forwards to the wide function, or through an optional entry
// point (entry_points.h) for the functions that not every NT version has.
// An operation whose entry point is absent answers that function's failure
// value with ERROR_CALL_NOT_IMPLEMENTED, except the four that have a
// fallback (RegDeleteKeyEx, the Wow64 redirection pair, GetNativeSystemInfo).
//
// The slot order is fixed: a flavour for the 9x family derives from LayerNT
// and overrides operations without changing it.
#pragma once

#include <cstdarg>

#include "core/base/platform_family.h"
#include "platform/win32.h"

namespace Windows {

class LayerNT {
public:
    virtual ~LayerNT();  // slot 0
    virtual ATOM RegisterClassEx(const WNDCLASSEXW* windowClass);
    virtual LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual LONG GetWindowLong(HWND window, int index);
    virtual LONG SetWindowLong(HWND window, int index, LONG value);
    virtual LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL SendNotifyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual HWND CreateDialogIndirectParam(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent,
                                           DLGPROC dialogProc, LPARAM initParam);
    virtual BOOL PeekMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
    virtual LRESULT DispatchMessage(const MSG* message);
    virtual UINT RegisterClipboardFormat(LPCWSTR format);  // slot 11
    virtual int GetClipboardFormatName(UINT format, LPWSTR name, int cchMaxCount);
    virtual BOOL FindNextFile(HANDLE find, LPWIN32_FIND_DATAW data);
    virtual HANDLE FindFirstFile(LPCWSTR fileName, LPWIN32_FIND_DATAW data);
    virtual DWORD GetCurrentDirectory(DWORD nBufferLength, LPWSTR buffer);
    virtual BOOL SetCurrentDirectory(LPCWSTR path);
    virtual HANDLE CreateFile(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                              DWORD creation, DWORD flags, HANDLE templateFile);
    virtual BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
    virtual BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
    virtual DWORD FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                                DWORD nSize, va_list* arguments);  // slot 20
    virtual DWORD GetTempPath(DWORD nBufferLength, LPWSTR buffer);
    virtual UINT GetTempFileName(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
    virtual DWORD GetLogicalDriveStrings(DWORD nBufferLength, LPWSTR buffer);
    virtual UINT GetDriveType(LPCWSTR rootPath);
    virtual UINT GetSystemDirectory(LPWSTR buffer, UINT uSize);
    virtual UINT GetWindowsDirectory(LPWSTR buffer, UINT uSize);
    virtual DWORD GetShortPathName(LPCWSTR longPath, LPWSTR shortPath, DWORD cchBuffer);
    virtual BOOL CreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
    virtual BOOL RemoveDirectory(LPCWSTR path);
    virtual DWORD GetFileAttributes(LPCWSTR fileName);  // slot 30
    virtual BOOL SetFileAttributes(LPCWSTR fileName, DWORD attributes);
    virtual BOOL DeleteFile(LPCWSTR fileName);
    virtual BOOL CopyFile(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
    virtual BOOL MoveFile(LPCWSTR existingFileName, LPCWSTR newFileName);
    virtual BOOL MoveFileEx(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
    virtual DWORD GetFullPathName(LPCWSTR fileName, DWORD nBufferLength, LPWSTR buffer, LPWSTR* filePart);
    virtual BOOL SetWindowText(HWND window, LPCWSTR text);
    virtual void OutputDebugString(LPCWSTR text);
    virtual LONG RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
    virtual LONG RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                                REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                LPDWORD disposition);  // slot 40
    virtual LONG RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPWSTR keyClass,
                              LPDWORD cchClass, PFILETIME lastWriteTime);
    virtual LONG RegEnumValue(HKEY key, DWORD index, LPWSTR valueName, LPDWORD cchValueName, LPDWORD reserved,
                              LPDWORD type, LPBYTE data, LPDWORD cbData);
    virtual LONG RegDeleteKey(HKEY key, LPCWSTR subKey);
    virtual LONG RegSetValueEx(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                               DWORD cbData);
    virtual LONG RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                 LPDWORD cbData);
    virtual LONG RegDeleteValue(HKEY key, LPCWSTR valueName);
    virtual BOOL SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);
    virtual HFONT CreateFontIndirect(const LOGFONTW* font);
    virtual BOOL GetTextMetrics(HDC dc, LPTEXTMETRICW metrics);
    virtual int EnumFontFamiliesEx(HDC dc, LPLOGFONTW font, FONTENUMPROCW callback, LPARAM lParam,
                                   DWORD flags);  // slot 50
    virtual DWORD ExpandEnvironmentStrings(LPCWSTR source, LPWSTR destination, DWORD nSize);
    virtual BOOL GetOpenFileName(LPOPENFILENAMEW dialog);
    virtual BOOL GetSaveFileName(LPOPENFILENAMEW dialog);
    virtual SHORT VkKeyScan(WCHAR character);
    virtual SHORT VkKeyScanEx(WCHAR character, HKL layout);
    virtual BOOL WinHelp(HWND window, LPCWSTR helpFile, UINT command, ULONG_PTR data);
    virtual HMODULE LoadLibrary(LPCWSTR fileName);
    virtual HMODULE LoadLibraryEx(LPCWSTR fileName, HANDLE file, DWORD flags);
    virtual BOOL CreateProcess(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                               LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD creationFlags,
                               LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                               LPPROCESS_INFORMATION processInformation);
    virtual void GetStartupInfo(LPSTARTUPINFOW startupInfo);  // slot 60
    virtual BOOL GetUserName(LPWSTR buffer, LPDWORD pcbBuffer);
    virtual BOOL GetComputerName(LPWSTR buffer, LPDWORD nSize);
    virtual BOOL SetComputerName(LPCWSTR computerName);
    virtual DWORD GetModuleFileName(HMODULE module, LPWSTR fileName, DWORD nSize);
    virtual int GetLocaleInfo(LCID locale, LCTYPE type, LPWSTR data, int cchData);
    virtual int GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR timeText,
                              int cchTime);
    virtual int GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR dateText,
                              int cchDate);
    virtual int GetNumberFormat(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR numberText,
                                int cchNumber);
    virtual HINSTANCE ShellExecute(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                   LPCWSTR directory, INT showCommand);
    virtual BOOL ShellExecuteEx(SHELLEXECUTEINFOW* info);  // slot 70
    virtual DWORD_PTR SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT cbFileInfo, UINT flags);
    virtual BOOL SHGetPathFromIDList(LPCITEMIDLIST idList, LPWSTR path);
    virtual BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATAW data);
    virtual BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32W entry);
    virtual BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32W entry);
    virtual BOOL Module32First(HANDLE snapshot, LPMODULEENTRY32W entry);
    virtual DWORD GetFileVersionInfoSize(LPCWSTR fileName, LPDWORD handle);
    virtual BOOL GetFileVersionInfo(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
    virtual BOOL VerQueryValue(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);
    virtual BOOL CredWrite(PCREDENTIALW credential, DWORD flags);  // slot 80
    virtual BOOL CredRead(LPCWSTR targetName, DWORD type, DWORD flags, PCREDENTIALW* credential);
    virtual BOOL CredDelete(LPCWSTR targetName, DWORD type, DWORD flags);
    virtual void CredFree(PVOID buffer);
    virtual BOOL CredEnumerate(LPCWSTR filter, DWORD flags, DWORD* count, PCREDENTIALW** credentials);
    virtual BOOL CredMarshalCredential(CRED_MARSHAL_TYPE type, PVOID credential, LPWSTR* marshaled);
    virtual BOOL CredUnmarshalCredential(LPCWSTR marshaled, PCRED_MARSHAL_TYPE type, PVOID* credential);
    virtual BOOL WriteConsole(HANDLE console, const VOID* buffer, DWORD charsToWrite, LPDWORD charsWritten,
                              LPVOID reserved);
    virtual DWORD GetEnvironmentVariable(LPCWSTR name, LPWSTR buffer, DWORD nSize);
    virtual BOOL SetEnvironmentVariable(LPCWSTR name, LPCWSTR value);
    virtual LONG RegDeleteKeyEx(HKEY key, LPCWSTR subKey, REGSAM desired, DWORD reserved);  // slot 90
    virtual BOOL Wow64DisableWow64FsRedirection(PVOID* oldValue);
    virtual BOOL Wow64RevertWow64FsRedirection(PVOID oldValue);
    virtual void GetNativeSystemInfo(LPSYSTEM_INFO info);  // slot 93
};

// The single layer object, set at start-up (InitOrder::Layer) and deleted
// and reset to null at exit.
extern LayerNT* TheLayer;

// The layer object for this platform.
LayerNT* CreateLayer();

}  // namespace Windows
