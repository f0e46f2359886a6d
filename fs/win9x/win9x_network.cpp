// The 9x folder's network connections, through the ANSI calls of mpr.
#include "fs/win9x/win9x_dir.h"

#include "fs/interfaces/fs_errors.h"
#include "fs/win32/connection_name.h"
#include "fs/win9x/win9x_dir_sites.h"

using namespace win9x_sites;

namespace {

// The text converted with its terminator into a buffer of 260 bytes; a
// user name that converts to another user's is no user name.
bool narrow_credential(const wchar_t* text, char (&buffer)[kAnsiPathBytes]) {
    int bytes = 0;
    return narrow_exactly(text, -1, buffer, kAnsiPathBytes, bytes);
}

}  // namespace

uint32_t get_connection_name_ansi(const char* local_path, std::string* out) {
    return query_connection_name<REMOTE_NAME_INFOA>(win9x_entry().get_universal_name, local_path, out);
}

// Both report through the slot: running out of memory on the way (the
// credentials' check and the paths) is an error record, never an exception.
void win9x_dir::connect_network(const wchar_t* user, const wchar_t* password, HWND owner) {
    reporting_out_of_memory(kConnectNoMemory, kModuleId, [&] {
        char narrow_user[kAnsiPathBytes], narrow_password[kAnsiPathBytes];
        if ((user && !narrow_credential(user, narrow_user)) ||
            (password && !narrow_credential(password, narrow_password))) {
            store_error(kConnectBadCredentials, kModuleId, Common::OpenError);
            return;
        }
        connect_share(user ? narrow_user : nullptr, password ? narrow_password : nullptr, owner);
    });
}

void win9x_dir::connect_network_ansi(const char* user, const char* password, HWND owner) {
    reporting_out_of_memory(kConnectNoMemory, kModuleId, [&] { connect_share(user, password, owner); });
}

void win9x_dir::connect_share(const char* user, const char* password, HWND owner) {
    std::string text;
    const bool server = is_server_path(path_);
    if (server ? !ansi_folder_path(text) : !ansi_root_path(text)) {
        store_error(kConnectBadPath, kModuleId, Common::OpenError);
        return;
    }
    text.pop_back();
    NETRESOURCEA resource;
    std::string connection;
    uint32_t lookup_status = 0;
    switch (name_share(resource, text, connection, get_connection_name_ansi, lookup_status)) {
    case share_request::connected: clear_error(); return;
    case share_request::lookup_failed:
        SetLastError(lookup_status);
        last_error = last_error_record_ansi(kConnectQueryFailed, "WNetGetUniversalNameA", text, Common::OpenError);
        return;
    case share_request::add: break;
    }
    const auto add = win9x_entry().add_connection3;
    const DWORD result =
        add ? add(owner, &resource, password, user, owner ? CONNECT_INTERACTIVE : 0) : ERROR_NOT_SUPPORTED;
    if (result == NO_ERROR) {
        clear_error();
        return;
    }
    SetLastError(result);
    last_error = last_error_record_ansi(kConnectFailed, "WNetAddConnection3A", text, Common::AccessDenied);
}
