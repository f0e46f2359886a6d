// The API layer for the Windows 9x family, whose wide functions are missing
// or stubs.
//
// Every operation still takes the wide function's arguments and answers as
// the wide function does: text arguments and text-bearing structures are
// converted to the ANSI code page, the ANSI function is called, and what it
// wrote is converted back.  Counts of text, also the sizes that a caller
// asks for, are units of the wide text, which on a double-byte code page
// are fewer than the ANSI function's bytes; only the drive strings' count
// is the ANSI function's own, their roots being ASCII.  When the ANSI call
// fails nothing is converted back and its result and last-error value
// reach the caller unchanged.
// A name of a file, key or program whose ANSI form would name something
// else is refused with ERROR_INVALID_NAME before any ANSI function sees it.
// Conversion buffers live for one call only, so the operations may run on
// several threads at once.
#pragma once

#include "core/api/layer.h"
#include "platform/win32.h"

namespace Windows {

// The layer object for a GetVersion() value: the 9x flavour when its high
// bit is set, else the NT flavour.
LayerNT* CreateLayerForVersion(DWORD version);

class Layer9x : public LayerNT {
public:
    ATOM RegisterClassEx(const WNDCLASSEXW* windowClass) override;
    LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    LONG GetWindowLong(HWND window, int index) override;
    LONG SetWindowLong(HWND window, int index, LONG value) override;
    LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL SendNotifyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    HWND CreateDialogIndirectParam(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent,
                                   DLGPROC dialogProc, LPARAM initParam) override;
    BOOL PeekMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) override;
    LRESULT DispatchMessage(const MSG* message) override;
    UINT RegisterClipboardFormat(LPCWSTR format) override;
    int GetClipboardFormatName(UINT format, LPWSTR name, int cchMaxCount) override;
    BOOL FindNextFile(HANDLE find, LPWIN32_FIND_DATAW data) override;
    HANDLE FindFirstFile(LPCWSTR fileName, LPWIN32_FIND_DATAW data) override;
    DWORD GetCurrentDirectory(DWORD nBufferLength, LPWSTR buffer) override;
    BOOL SetCurrentDirectory(LPCWSTR path) override;
    HANDLE CreateFile(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD creation,
                      DWORD flags, HANDLE templateFile) override;
    BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) override;
    BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) override;
    // The caller's inserts are wide text that the ANSI function cannot take:
    // a message with inserts fails unless the caller ignores them.
    DWORD FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD nSize,
                        va_list* arguments) override;
    DWORD GetTempPath(DWORD nBufferLength, LPWSTR buffer) override;
    UINT GetTempFileName(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) override;
    DWORD GetLogicalDriveStrings(DWORD nBufferLength, LPWSTR buffer) override;
    UINT GetDriveType(LPCWSTR rootPath) override;
    UINT GetSystemDirectory(LPWSTR buffer, UINT uSize) override;
    UINT GetWindowsDirectory(LPWSTR buffer, UINT uSize) override;
    DWORD GetShortPathName(LPCWSTR longPath, LPWSTR shortPath, DWORD cchBuffer) override;
    BOOL CreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES security) override;
    BOOL RemoveDirectory(LPCWSTR path) override;
    DWORD GetFileAttributes(LPCWSTR fileName) override;
    BOOL SetFileAttributes(LPCWSTR fileName, DWORD attributes) override;
    BOOL DeleteFile(LPCWSTR fileName) override;
    BOOL CopyFile(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) override;
    BOOL MoveFile(LPCWSTR existingFileName, LPCWSTR newFileName) override;
    // What the 9x family can do: a move by MoveFile, or a move or deletion
    // at the next start through wininit.ini.  Replacing an existing file, a
    // hard link or a tracked move fail with ERROR_CALL_NOT_IMPLEMENTED; a
    // move at the next start onto an existing file fails with
    // ERROR_ALREADY_EXISTS unless MOVEFILE_REPLACE_EXISTING allows it.
    BOOL MoveFileEx(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) override;
    DWORD GetFullPathName(LPCWSTR fileName, DWORD nBufferLength, LPWSTR buffer, LPWSTR* filePart) override;
    BOOL SetWindowText(HWND window, LPCWSTR text) override;
    void OutputDebugString(LPCWSTR text) override;
    LONG RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) override;
    LONG RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                        LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) override;
    LONG RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD cchClass, PFILETIME lastWriteTime) override;
    LONG RegEnumValue(HKEY key, DWORD index, LPWSTR valueName, LPDWORD cchValueName, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD cbData) override;
    LONG RegDeleteKey(HKEY key, LPCWSTR subKey) override;
    LONG RegSetValueEx(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD cbData) override;
    LONG RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD cbData) override;
    LONG RegDeleteValue(HKEY key, LPCWSTR valueName) override;
    BOOL SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) override;
    HFONT CreateFontIndirect(const LOGFONTW* font) override;
    BOOL GetTextMetrics(HDC dc, LPTEXTMETRICW metrics) override;
    int EnumFontFamiliesEx(HDC dc, LPLOGFONTW font, FONTENUMPROCW callback, LPARAM lParam, DWORD flags) override;
    DWORD ExpandEnvironmentStrings(LPCWSTR source, LPWSTR destination, DWORD nSize) override;
    BOOL GetOpenFileName(LPOPENFILENAMEW dialog) override;
    BOOL GetSaveFileName(LPOPENFILENAMEW dialog) override;
    SHORT VkKeyScan(WCHAR character) override;
    SHORT VkKeyScanEx(WCHAR character, HKL layout) override;
    BOOL WinHelp(HWND window, LPCWSTR helpFile, UINT command, ULONG_PTR data) override;
    HMODULE LoadLibrary(LPCWSTR fileName) override;
    HMODULE LoadLibraryEx(LPCWSTR fileName, HANDLE file, DWORD flags) override;
    BOOL CreateProcess(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                       LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD creationFlags,
                       LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                       LPPROCESS_INFORMATION processInformation) override;
    // The desktop and title texts handed out live until the process ends.
    void GetStartupInfo(LPSTARTUPINFOW startupInfo) override;
    BOOL GetUserName(LPWSTR buffer, LPDWORD pcbBuffer) override;
    BOOL GetComputerName(LPWSTR buffer, LPDWORD nSize) override;
    BOOL SetComputerName(LPCWSTR computerName) override;
    DWORD GetModuleFileName(HMODULE module, LPWSTR fileName, DWORD nSize) override;
    int GetLocaleInfo(LCID locale, LCTYPE type, LPWSTR data, int cchData) override;
    int GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR timeText,
                      int cchTime) override;
    int GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR dateText,
                      int cchDate) override;
    int GetNumberFormat(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR numberText,
                        int cchNumber) override;
    HINSTANCE ShellExecute(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                           INT showCommand) override;
    BOOL ShellExecuteEx(SHELLEXECUTEINFOW* info) override;
    DWORD_PTR SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT cbFileInfo, UINT flags) override;
    BOOL SHGetPathFromIDList(LPCITEMIDLIST idList, LPWSTR path) override;
    BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32W entry) override;
    BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32W entry) override;
    BOOL Module32First(HANDLE snapshot, LPMODULEENTRY32W entry) override;
    // The block holds the ANSI function's block and room for the wide text
    // of its string values, which VerQueryValue converts there: the texts
    // that it points to live as long as the block.  It takes only blocks of
    // this GetFileVersionInfo, which fails for a buffer without that room.
    DWORD GetFileVersionInfoSize(LPCWSTR fileName, LPDWORD handle) override;
    BOOL GetFileVersionInfo(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data) override;
    BOOL VerQueryValue(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) override;
    BOOL WriteConsole(HANDLE console, const VOID* buffer, DWORD charsToWrite, LPDWORD charsWritten,
                      LPVOID reserved) override;
    DWORD GetEnvironmentVariable(LPCWSTR name, LPWSTR buffer, DWORD nSize) override;
    BOOL SetEnvironmentVariable(LPCWSTR name, LPCWSTR value) override;

    // Shell_NotifyIcon through the ANSI function, for shells that lack the
    // wide one.  It cannot share the wide operation's name: with the same
    // parameters it would override that operation instead of adding one.
    virtual BOOL Shell_NotifyIconAnsi(DWORD message, PNOTIFYICONDATAW data);
};

}  // namespace Windows
