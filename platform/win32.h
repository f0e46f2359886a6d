// The project's only way to the Windows headers.
//
// Everything is compiled as UNICODE and the code calls the W or A functions by
// their explicit names.  The A/W dispatch macros below are undefined because
// the API layer has operations of those very names (CreateProcess,
// GetTempPath, ...); leaving the macros in place would silently rename them.
#pragma once

#ifndef _WIN32
// The native build of the readers (fuzzing) has no Windows headers: the few
// types that the shared headers name come from here instead.
#include "platform/portable.h"
#else

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif

// windows.h first: the others rest on its types.
// clang-format off
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <commctrl.h>
#include <richedit.h>
#include <rpc.h>
#include <tlhelp32.h>
#include <wincred.h>
#include <sddl.h>
#include <commdlg.h>
#include <process.h>
// clang-format on

#undef AppendMenu
#undef CopyFile
#undef CreateDialogIndirectParam
#undef CreateDirectory
#undef CreateFile
#undef CreateFontIndirect
#undef CreateProcess
#undef CredDelete
#undef CredEnumerate
#undef CredMarshalCredential
#undef CredRead
#undef CredUnmarshalCredential
#undef CredWrite
#undef DefWindowProc
#undef DeleteFile
#undef DispatchMessage
#undef EnumFontFamiliesEx
#undef ExpandEnvironmentStrings
#undef FindFirstFile
#undef FindNextFile
#undef FormatMessage
#undef GetClipboardFormatName
#undef GetComputerName
#undef GetCurrentDirectory
#undef GetDateFormat
#undef GetDriveType
#undef GetEnvironmentVariable
#undef GetFileAttributes
#undef GetFileVersionInfo
#undef GetFileVersionInfoSize
#undef GetFullPathName
#undef GetLocaleInfo
#undef GetLogicalDriveStrings
#undef GetModuleFileName
#undef GetNumberFormat
#undef GetOpenFileName
#undef GetSaveFileName
#undef GetShortPathName
#undef GetStartupInfo
#undef GetSystemDirectory
#undef GetTempFileName
#undef GetTempPath
#undef GetTextMetrics
#undef GetTimeFormat
#undef GetUserName
#undef GetWindowLong
#undef GetWindowsDirectory
#undef LoadLibrary
#undef LoadLibraryEx
#undef ModifyMenu
#undef Module32First
#undef MoveFile
#undef MoveFileEx
#undef OutputDebugString
#undef PeekMessage
#undef PostMessage
#undef Process32First
#undef Process32Next
#undef RegCreateKeyEx
#undef RegDeleteKey
#undef RegDeleteKeyEx
#undef RegDeleteValue
#undef RegEnumKeyEx
#undef RegEnumValue
#undef RegOpenKeyEx
#undef RegQueryValueEx
#undef RegSetValueEx
#undef RegisterClassEx
#undef RegisterClipboardFormat
#undef RemoveDirectory
#undef SHGetFileInfo
#undef SHGetPathFromIDList
#undef SendMessage
#undef SendNotifyMessage
#undef SetComputerName
#undef SetCurrentDirectory
#undef SetEnvironmentVariable
#undef SetFileAttributes
#undef SetWindowLong
#undef SetWindowText
#undef ShellExecute
#undef ShellExecuteEx
#undef Shell_NotifyIcon
#undef SystemParametersInfo
#undef VerQueryValue
#undef VkKeyScan
#undef VkKeyScanEx
#undef WinHelp
#undef WriteConsole
#undef Yield
#undef GetObject
#undef GetMessage
#undef CreateWindow
#undef CreateEvent
#undef CreateSemaphore
#undef CreateMutex
#undef GetVersionEx
#undef LoadString

#endif  // _WIN32
