// The Windows names that the product sources built natively for the fuzzers
// use, in place of the system headers: types, constants and declarations
// only.  Each fuzzer defines the calls its sources make (fuzz/*_system.*),
// so that they act on the fuzzer's in-memory input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/portable.h"

#define WINAPI
#define NTAPI
#define CALLBACK

// BOOL is an int, tested against TRUE and FALSE below.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned short USHORT;
// Fixed-width 32-bit types, so that DWORD fields keep the Windows sizes inside the packed
// structures below.
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef LONG_PTR LRESULT;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
// All handles are untyped pointers; the fuzzers make their own values, such as 0x100 plus the
// drive number.
typedef void* HANDLE;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef ULONG* PULONG;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* LPWSTR;
// Each of these points to its own incomplete struct, so an HWND cannot be passed where an HKEY is
// expected.
typedef struct HWND__* HWND;
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef struct HMENU__* HMENU;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef DWORD REGSAM;
typedef DWORD SECURITY_INFORMATION;
typedef void* PSECURITY_DESCRIPTOR;

#define TRUE 1
#define FALSE 0
// All bits set, which differs from a null handle; the open calls of the fuzzers return it on
// failure.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// Declared only, so pointers to them can be passed around but never dereferenced natively.
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;
struct RECT;
typedef const RECT* LPCRECT;
struct NMLVCUSTOMDRAW;
struct TIME_ZONE_INFORMATION;
struct SHELLEXECUTEINFOA;

// Errors
#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_DATA 13L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L

// Declared here; each fuzzer that needs it defines it, as the restore fuzzer does with a global.
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);

// Files and devices
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u

// The identify fuzzer's open_drive has this signature, so it can fill the same slot.
HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE template_file);
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID input, DWORD input_size, LPVOID output,
                            DWORD output_size, LPDWORD returned, LPOVERLAPPED overlapped);
BOOL WINAPI CloseHandle(HANDLE handle);
// Declared for the handle owners; no fuzzed code lists or watches folders.
BOOL WINAPI FindClose(HANDLE handle);
BOOL WINAPI FindCloseChangeNotification(HANDLE handle);

// The disk drivers' SMART interface
#pragma pack(push, 1)
struct GETVERSIONINPARAMS {
    // Packed to 1: 4 bytes, a DWORD and 16 reserved bytes make 24 bytes with no padding.
    BYTE bVersion, bRevision, bReserved, bIDEDeviceMap;
    DWORD fCapabilities;
    DWORD dwReserved[4];
};
struct IDEREGS {
    BYTE bFeaturesReg, bSectorCountReg, bSectorNumberReg, bCylLowReg, bCylHighReg, bDriveHeadReg, bCommandReg,
        bReserved;
};
// bBuffer is the first byte of data that runs past the struct; the fields before it take 32 bytes.
struct SENDCMDINPARAMS {
    DWORD cBufferSize;
    IDEREGS irDriveRegs;
    BYTE bDriveNumber;
    BYTE bReserved[3];
    DWORD dwReserved[4];
    BYTE bBuffer[1];
};
struct DRIVERSTATUS {
    BYTE bDriverError, bIDEError, bReserved[2];
    DWORD dwReserved[2];
};
// cBufferSize (4 bytes) plus DRIVERSTATUS (12 bytes) puts bBuffer at offset 16, the offset at
// which the identify fuzzer copies its reply.
struct SENDCMDOUTPARAMS {
    DWORD cBufferSize;
    DRIVERSTATUS DriverStatus;
    BYTE bBuffer[1];
};
#pragma pack(pop)
// The two codes that the identify fuzzer's drive_control answers; any other code fails.
#define SMART_GET_VERSION 0x74080u
#define SMART_RCV_DRIVE_DATA 0x7C088u
#define ID_CMD 0xEC

// The registry (8-bit text functions)
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<intptr_t>(0x80000002)))
#define KEY_READ 0x20019u
// With this option, a key that is a link is opened itself rather than its target.
#define REG_OPTION_OPEN_LINK 0x8u

LONG WINAPI RegOpenKeyExA(HKEY parent, LPCSTR name, DWORD options, REGSAM access, PHKEY key);
LONG WINAPI RegCloseKey(HKEY key);
LONG WINAPI RegQueryInfoKeyA(HKEY key, LPSTR class_name, LPDWORD class_length, LPDWORD reserved, LPDWORD sub_keys,
                             LPDWORD longest_sub_key, LPDWORD longest_class, LPDWORD values,
                             LPDWORD longest_value_name, LPDWORD longest_value_data, LPDWORD security_size,
                             void* last_write);
LONG WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_length, LPDWORD reserved, LPSTR class_name,
                          LPDWORD class_length, void* last_write);
LONG WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_length, LPDWORD reserved, LPDWORD type,
                          LPBYTE data, LPDWORD data_length);

// User interface
#define MB_OK 0x0u
#define MB_ICONWARNING 0x30u

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA* info);
BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, LPCRECT rect);

// Locks, times and the locale's number record
struct CRITICAL_SECTION;
void WINAPI EnterCriticalSection(CRITICAL_SECTION* section);
void WINAPI LeaveCriticalSection(CRITICAL_SECTION* section);
typedef DWORD LCID;
typedef DWORD LCTYPE;
struct SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
// A 64-bit count kept as two DWORD halves, low half first; the restore fuzzer splits and joins it
// by shifting 32 bits.
struct FILETIME {
    DWORD dwLowDateTime, dwHighDateTime;
};
struct NUMBERFMTW {
    UINT NumDigits, LeadingZero, Grouping;
    LPWSTR lpDecimalSep, lpThousandSep;
    UINT NegativeOrder;
};

// Security descriptors
#define OWNER_SECURITY_INFORMATION 0x1u
#define GROUP_SECURITY_INFORMATION 0x2u
#define DACL_SECURITY_INFORMATION 0x4u
#define SACL_SECURITY_INFORMATION 0x8u
#define SECURITY_DESCRIPTOR_REVISION 1
#define SID_REVISION 1
#define ACL_REVISION 2
#define ACL_REVISION2 2
#define ACL_REVISION4 4
// The make_seeds security blobs combine this flag with the self-relative flag.
#define SE_DACL_PRESENT 0x0004
#define SE_SACL_PRESENT 0x0010
#define SE_SELF_RELATIVE 0x8000
#define ACCESS_ALLOWED_ACE_TYPE 0x0

// Libraries
typedef void (*FARPROC)();
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
// BindEntryPoint calls it only for a non-null module.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD units);  // for the entry-point tables

// Files, attributes and times
typedef long HRESULT;
#define E_FAIL (static_cast<HRESULT>(0x80004005L))
#define ERROR_HANDLE_EOF 38L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_NOT_ALL_ASSIGNED 1300L
#define ERROR_CANCELLED 1223L
#define ERROR_DISK_FULL 112L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_NOT_READY 21L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_SESSION_CREDENTIAL_CONFLICT 1219L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_UNRECOGNIZED_VOLUME 1005L
#define ERROR_WRITE_PROTECT 19L
#define RPC_S_UNKNOWN_IF 1717L
#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_COMPRESSED 0x800u
#define FILE_ATTRIBUTE_ENCRYPTED 0x4000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
// The restore fuzzer refuses to open a folder without this flag.
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_POSIX_SEMANTICS 0x01000000u
// Without this flag, an open of an entry that holds a link reaches the link's target, which the
// restore fuzzer traps on.
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
// Together with GENERIC_WRITE, WRITE_DAC and WRITE_OWNER, this right is what the restore fuzzer
// counts as opening for writing.
#define FILE_WRITE_ATTRIBUTES 0x100u
#define WRITE_DAC 0x40000u
#define WRITE_OWNER 0x80000u
// The restore fuzzer's GetDriveTypeW returns one of these two, depending on bit 6 of its first
// control byte.
#define DRIVE_FIXED 3u
#define DRIVE_REMOTE 4u
#define FSCTL_SET_COMPRESSION 0x9C040u
#define COMPRESSION_FORMAT_NONE 0
#define COMPRESSION_FORMAT_DEFAULT 1
#define CREATE_FOR_IMPORT 1u
#define CREATE_FOR_DIR 2u
// Only record data with this id is added to the restore fuzzer's entry contents.
#define BACKUP_DATA 1u

HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE template_file);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD length, LPDWORD written, LPOVERLAPPED overlapped);
BOOL WINAPI DeleteFileW(LPCWSTR path);
BOOL WINAPI RemoveDirectoryW(LPCWSTR path);
BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
DWORD WINAPI GetFileAttributesW(LPCWSTR path);
BOOL WINAPI SetFileAttributesW(LPCWSTR path, DWORD attributes);
BOOL WINAPI GetFileTime(HANDLE file, FILETIME* creation, FILETIME* last_access, FILETIME* last_write);
BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* last_access,
                        const FILETIME* last_write);
UINT WINAPI GetDriveTypeW(LPCWSTR root);
// For the entry-point tables.
DWORD WINAPI QueryDosDeviceW(LPCWSTR device, LPWSTR targets, DWORD units);
BOOL WINAPI IsWow64Process(HANDLE process, BOOL* wow64);
UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR buffer, UINT units);
UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT units);

// Backup streams and raw encrypted files
typedef DWORD(WINAPI* PFE_EXPORT_FUNC)(PBYTE data, PVOID context, ULONG length);
typedef DWORD(WINAPI* PFE_IMPORT_FUNC)(PBYTE data, PVOID context, PULONG length);
// The context is owned by the callee between calls; a call with abort set ends it.
BOOL WINAPI BackupRead(HANDLE file, LPBYTE buffer, DWORD length, LPDWORD read, BOOL abort, BOOL process_security,
                       LPVOID* context);
BOOL WINAPI BackupWrite(HANDLE file, LPBYTE buffer, DWORD length, LPDWORD written, BOOL abort, BOOL process_security,
                        LPVOID* context);
BOOL WINAPI BackupSeek(HANDLE file, DWORD low, DWORD high, LPDWORD moved_low, LPDWORD moved_high, LPVOID* context);
DWORD WINAPI OpenEncryptedFileRawW(LPCWSTR path, ULONG flags, PVOID* context);
DWORD WINAPI ReadEncryptedFileRaw(PFE_EXPORT_FUNC export_function, PVOID state, PVOID context);
DWORD WINAPI WriteEncryptedFileRaw(PFE_IMPORT_FUNC import_function, PVOID state, PVOID context);
void WINAPI CloseEncryptedFileRaw(PVOID context);
BOOL WINAPI DecryptFileW(LPCWSTR path, DWORD reserved);

// Privileges
#define TOKEN_ADJUST_PRIVILEGES 0x20u
#define TOKEN_QUERY 0x8u
#define SE_PRIVILEGE_ENABLED 0x2u
struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};
// Privileges holds PrivilegeCount entries, starting at the one declared.
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};
HANDLE WINAPI GetCurrentProcess();
BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
BOOL WINAPI LookupPrivilegeValueA(LPCSTR system, LPCSTR name, LUID* luid);
BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disable_all, TOKEN_PRIVILEGES* state, DWORD length,
                                  TOKEN_PRIVILEGES* previous, LPDWORD returned);

// The native calls that the NT layer's table names; declared only, so that
// the table can take their types.
typedef union {
    // Only the 64-bit view is declared.
    uint64_t QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;
// The native name that the table's users hand the native create.
typedef struct {
    // Length and MaximumLength count bytes, not UTF-16 units.
    USHORT Length;
    USHORT MaximumLength;
    LPWSTR Buffer;
} UNICODE_STRING;
// Length holds the size of this struct, and ObjectName points to the name relative to
// RootDirectory.
typedef struct {
    ULONG Length;
    HANDLE RootDirectory;
    UNICODE_STRING* ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES;
LONG NTAPI NtCreateFile();
LONG NTAPI NtSetInformationFile();
LONG NTAPI NtClose(HANDLE handle);
LONG NTAPI NtFsControlFile();
LONG NTAPI NtQueryVolumeInformationFile();
// Turns an NT status into the error codes listed above.
ULONG NTAPI RtlNtStatusToDosError(LONG status);
BOOL WINAPI GetVolumeInformationW();
BOOL WINAPI GetDiskFreeSpaceW();
