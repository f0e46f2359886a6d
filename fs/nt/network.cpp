/*
 * Connects a Win32 folder to its network share through mpr.dll functions looked up at run time.
 * connect_network runs connect_share so that running out of memory becomes an error record.
 * connect_share works out the remote text from the folder's path, lets name_share fill the
 * NETRESOURCEW and pick the action, then adds the connection. When the server already holds a
 * session under other credentials, it drops the IPC$ connection and tries once more. Each outcome
 * either clears the folder's error or stores a record.
 */
#include "fs/nt/network.h"

#include <cstring>

#include "core/api/entry_points.h"
#include "fs/interfaces/fs_errors.h"
#include "fs/nt/winnt_dir.h"
#include "fs/nt/winnt_sites.h"
#include "fs/win32/connection_name.h"

namespace {

using winnt_sites::kModuleId;

constexpr uint32_t kLocationBase = 0x61f30000;

enum Site : uint32_t {
    kConnectComputer = kLocationBase + 1,
    kConnectNoShare,
    kConnectQueryFailed,
    kConnectFailed,
    kConnectNoMemory,
};

// BindEntryPoint leaves an entry null when the library or function is missing, which the callers
// test before use.
network_entry_points bind_entry_points() {
    network_entry_points table{};
    const HMODULE mpr = Windows::LoadSystemLibrary("mpr");
    Windows::BindEntryPoint(table.get_universal_name, mpr, "WNetGetUniversalNameW");
    Windows::BindEntryPoint(table.add_connection3, mpr, "WNetAddConnection3W");
    Windows::BindEntryPoint(table.cancel_connection2, mpr, "WNetCancelConnection2W");
    return table;
}

DWORD add_connection(HWND owner, NETRESOURCEW& resource, const wchar_t* password, const wchar_t* user) {
    const auto add = network_entry().add_connection3;
    if (!add) return ERROR_NOT_SUPPORTED;
    // CONNECT_INTERACTIVE is passed only when there is an owner window, so the system may prompt
    // the user only then.
    return add(owner, &resource, password, user, owner ? CONNECT_INTERACTIVE : 0);
}

}  // namespace

network_entry_points& network_entry() {
    // A function-local static: bound once, on the first call, and shared by the whole process
    // after that.
    static network_entry_points table = bind_entry_points();
    return table;
}

uint32_t get_connection_name(const wchar_t* local_path, std::wstring* out) {
    return query_connection_name<REMOTE_NAME_INFOW>(network_entry().get_universal_name, local_path, out);
}

void cancel_ipc_connection(const NETRESOURCEW& resource) {
    const wchar_t* remote = resource.lpRemoteName;
    const auto cancel = network_entry().cancel_connection2;
    // Only UNC names ("\\server...") have a server whose IPC$ connection can be named.
    if (!cancel || !remote || remote[0] != L'\\' || remote[1] != L'\\') return;
    std::wstring server(remote);
    const size_t end = server.find(L'\\', 2);
    // Keeps just the server part. Example: "\\srv\docs" finds the backslash at index 5, cuts to
    // "\\srv", and then cancels "\\srv\IPC$".
    if (end != std::wstring::npos) server.resize(end);
    server += L"\\IPC$";
    cancel(server.c_str(), 0, TRUE);
}

// Reports through the slot: running out of memory on the way (the paths are
// strings) is an error record, never an exception.
void winnt_dir::connect_network(const wchar_t* user, const wchar_t* password, HWND owner) {
    reporting_out_of_memory(kConnectNoMemory, kModuleId, [&] { connect_share(user, password, owner); });
}

// The credentials are handed to the system only; nothing here keeps them.
void winnt_dir::connect_share(const wchar_t* user, const wchar_t* password, HWND owner) {
    std::wstring text;
    if (is_server_path(path_)) {
        text = path_;
    } else if (!resolve(text, L"\\") || text.empty()) {
        if (path_.empty())
            store_error(kConnectComputer, kModuleId, Common::NotSupported);
        else
            store_error(kConnectNoShare, kModuleId, Common::OpenError);
        return;
    }
    text.pop_back();  // \\server, \\server\share or C:

    NETRESOURCEW resource;
    std::wstring connection;
    uint32_t lookup_status = 0;
    switch (name_share(resource, text, connection, get_connection_name, lookup_status)) {
    case share_request::connected: clear_error(); return;
    case share_request::lookup_failed:
        // Put back as the thread's error so that last_error_record_with_path reads it as the
        // cause.
        SetLastError(lookup_status);
        last_error = last_error_record_with_path(kConnectQueryFailed, kModuleId, "WNetGetUniversalNameW", text,
                                                 Common::OpenError);
        return;
    case share_request::add: break;
    }

    DWORD status = add_connection(owner, resource, password, user);
    if (status == ERROR_SESSION_CREDENTIAL_CONFLICT) {
        // Connected to that server under other credentials: the system
        // allows one set per server, so drop the old session and try once
        // more.
        cancel_ipc_connection(resource);
        status = add_connection(owner, resource, password, user);
    }
    if (status == NO_ERROR) {
        clear_error();
        return;
    }
    // Same hand-over of the connection status, so the record's code comes from map_system_error
    // with AccessDenied as the default.
    SetLastError(status);
    last_error =
        last_error_record_with_path(kConnectFailed, kModuleId, "WNetAddConnection3W", text, Common::AccessDenied);
}
