#include "fs/nt/network.h"

#include <cstring>
#include <memory>
#include <new>

#include "fs/interfaces/fs_errors.h"
#include "fs/nt/winnt_dir.h"
#include "fs/nt/winnt_sites.h"

namespace {

using winnt_sites::kModuleId;

constexpr uint32_t kLocationBase = 0x61f30000;

enum Site : uint32_t {
    kConnectComputer = kLocationBase + 1,
    kConnectNoShare,
    kConnectQueryFailed,
    kConnectFailed,
};

// Room for the usual answer without a heap block.
constexpr DWORD kLocalNameBuffer = 240;
constexpr DWORD kExtraNameBytes = 16;

template <class Function>
void look_up(Function& slot, HMODULE module, const char* name) {
    slot = module ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)))
                  : nullptr;
}

// mpr.dll from the system folder only: a bare name would also be searched
// for in the program's and the current folder.
HMODULE load_mpr() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    std::wstring path(folder, length);
    path += L"\\mpr.dll";
    return LoadLibraryW(path.c_str());
}

network_entry_points bind_entry_points() {
    network_entry_points table{};
    const HMODULE mpr = load_mpr();
    look_up(table.get_universal_name, mpr, "WNetGetUniversalNameW");
    look_up(table.add_connection3, mpr, "WNetAddConnection3W");
    look_up(table.cancel_connection2, mpr, "WNetCancelConnection2W");
    return table;
}

// A server folder such as \\server\ (its first '\' after the leading two is
// its last character): the thing to connect is the server itself.
bool is_server_path(const std::wstring& path) {
    return path.size() >= 4 && path.compare(0, 2, L"\\\\") == 0 && path.find(L'\\', 2) == path.size() - 1;
}

DWORD add_connection(HWND owner, NETRESOURCEW& resource, const wchar_t* password, const wchar_t* user) {
    const auto add = network_entry().add_connection3;
    if (!add) return ERROR_NOT_SUPPORTED;
    return add(owner, &resource, password, user, owner ? CONNECT_INTERACTIVE : 0);
}

}  // namespace

network_entry_points& network_entry() {
    static network_entry_points table = bind_entry_points();
    return table;
}

uint32_t get_connection_name(const wchar_t* local_path, std::wstring* out) {
    out->clear();
    const auto query = network_entry().get_universal_name;
    if (!query) return ERROR_NOT_SUPPORTED;
    // Zero-filled, so that an answer that leaves the record alone reads as
    // "no name" rather than as stray pointers.
    alignas(REMOTE_NAME_INFOW) unsigned char local_buffer[kLocalNameBuffer] = {};
    std::unique_ptr<unsigned char[]> heap_buffer;
    void* buffer = local_buffer;
    DWORD size = sizeof local_buffer;
    DWORD result = query(local_path, REMOTE_NAME_INFO_LEVEL, buffer, &size);
    if (result == ERROR_MORE_DATA) {
        if (size > MAXDWORD - kExtraNameBytes) return ERROR_NOT_ENOUGH_MEMORY;
        size += kExtraNameBytes;
        heap_buffer.reset(new (std::nothrow) unsigned char[size]());
        if (!heap_buffer) return ERROR_NOT_ENOUGH_MEMORY;
        buffer = heap_buffer.get();
        result = query(local_path, REMOTE_NAME_INFO_LEVEL, buffer, &size);
    }
    // A remembered connection that is not connected still has its name.
    if (result == NO_ERROR || result == ERROR_CONNECTION_UNAVAIL) {
        const auto* info = static_cast<const REMOTE_NAME_INFOW*>(buffer);
        if (info->lpConnectionName) out->assign(info->lpConnectionName);
    }
    return result;
}

void cancel_ipc_connection(const NETRESOURCEW& resource) {
    const wchar_t* remote = resource.lpRemoteName;
    const auto cancel = network_entry().cancel_connection2;
    if (!cancel || !remote || remote[0] != L'\\' || remote[1] != L'\\') return;
    std::wstring server(remote);
    const size_t end = server.find(L'\\', 2);
    if (end != std::wstring::npos) server.resize(end);
    server += L"\\IPC$";
    cancel(server.c_str(), 0, TRUE);
}

// The credentials are handed to the system only; nothing here keeps them.
void winnt_dir::connect_network(const wchar_t* user, const wchar_t* password, HWND owner) {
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

    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_DISK;
    std::wstring connection;
    if (text[0] == L'\\') {
        resource.lpRemoteName = &text[0];
    } else {
        const uint32_t status = get_connection_name(text.c_str(), &connection);
        if (status == NO_ERROR) {
            clear_error();  // connected already
            return;
        }
        if (status != ERROR_CONNECTION_UNAVAIL) {
            SetLastError(status);
            last_error = last_error_record_with_path(kConnectQueryFailed, kModuleId, "WNetGetUniversalNameW", text,
                                                     Common::OpenError);
            return;
        }
        // A remembered drive that is not connected: connect it again.
        resource.lpRemoteName = &connection[0];
        resource.lpLocalName = &text[0];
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
    SetLastError(status);
    last_error =
        last_error_record_with_path(kConnectFailed, kModuleId, "WNetAddConnection3W", text, Common::AccessDenied);
}
