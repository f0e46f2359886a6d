// Network connections of the Win32 folders: the share behind a drive letter
// and the dropping of a server's IPC$ connection before connecting again
// under other credentials.
//
// The connection calls live in mpr.dll, which the library does not import:
// the table below is bound from the system folder's copy at first use, and
// tests replace its entries to play the network that their system lacks.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32.h"

struct network_entry_points {
    DWORD(WINAPI* get_universal_name)(LPCWSTR local_path, DWORD level, LPVOID buffer, LPDWORD size);
    DWORD(WINAPI* add_connection3)(HWND owner, LPNETRESOURCEW resource, LPCWSTR password, LPCWSTR user, DWORD flags);
    DWORD(WINAPI* cancel_connection2)(LPCWSTR name, DWORD flags, BOOL force);
};

// The process-wide table; an entry is null when mpr.dll or the function is
// missing, and every caller then answers ERROR_NOT_SUPPORTED.
network_entry_points& network_entry();

// The share that `local_path` (a drive such as "Q:") is connected to, such
// as \\server\share, in `out`; answers the system error: 0 when connected,
// ERROR_CONNECTION_UNAVAIL for a remembered connection that is not
// connected now (`out` is filled in both cases and emptied otherwise).
uint32_t get_connection_name(const wchar_t* local_path, std::wstring* out);

// Drops the connection to the IPC$ share of the resource's server, if the
// remote name is a UNC name; the outcome is not reported.
void cancel_ipc_connection(const NETRESOURCEW& resource);
