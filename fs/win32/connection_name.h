// What both Win32 flavours ask about network connections, in the text form
// of their system calls (wchar_t for the NT family, ANSI char for 9x).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "platform/win32.h"

// A server folder such as \\server\ (its first '\' after the leading two is
// its last character): the thing to connect is the server itself.
inline bool is_server_path(const std::wstring& path) {
    return path.size() >= 4 && path.compare(0, 2, L"\\\\") == 0 && path.find(L'\\', 2) == path.size() - 1;
}

// The share that `local_path` (a drive such as "Q:") is connected to, such
// as \\server\share, in `out`, asked through `query` (WNetGetUniversalName
// of the flavour, answering a REMOTE_NAME_INFO record of type `Info`).
// Answers the system error: 0 when connected, ERROR_CONNECTION_UNAVAIL for
// a remembered connection that is not connected now (`out` is filled in
// both cases and emptied otherwise), ERROR_NOT_SUPPORTED without `query`.
template <class Info, class Char, class Query>
uint32_t query_connection_name(Query query, const Char* local_path, std::basic_string<Char>* out) {
    // Room for the usual answer without a heap block.
    constexpr DWORD kLocalBuffer = 240;
    constexpr DWORD kExtraBytes = 16;
    out->clear();
    if (!query) return ERROR_NOT_SUPPORTED;
    // Zero-filled, so that an answer that leaves the record alone reads as
    // "no name" rather than as stray pointers.
    alignas(Info) unsigned char local_buffer[kLocalBuffer] = {};
    std::unique_ptr<unsigned char[]> heap_buffer;
    void* buffer = local_buffer;
    DWORD size = sizeof local_buffer;
    DWORD result = query(local_path, REMOTE_NAME_INFO_LEVEL, buffer, &size);
    if (result == ERROR_MORE_DATA) {
        if (size > MAXDWORD - kExtraBytes) return ERROR_NOT_ENOUGH_MEMORY;
        size += kExtraBytes;
        heap_buffer.reset(new (std::nothrow) unsigned char[size]());
        if (!heap_buffer) return ERROR_NOT_ENOUGH_MEMORY;
        buffer = heap_buffer.get();
        result = query(local_path, REMOTE_NAME_INFO_LEVEL, buffer, &size);
    }
    // A remembered connection that is not connected still has its name.
    if (result == NO_ERROR || result == ERROR_CONNECTION_UNAVAIL) {
        const auto* info = static_cast<const Info*>(buffer);
        if (info->lpConnectionName) out->assign(info->lpConnectionName);
    }
    return result;
}

// What connecting a folder's share asks for.
enum class share_request {
    add,            // add `resource`
    connected,      // a drive that is connected already: nothing to do
    lookup_failed,  // the drive's connection could not be read
};

// The resource that connects `text` (\\server, \\server\share or a drive
// such as C:), pointing into `text` and `connection`; a drive is looked up
// with `lookup` (get_connection_name of the flavour), whose answer is left
// in `status`.
template <class Resource, class Char, class Lookup>
share_request name_share(Resource& resource, std::basic_string<Char>& text, std::basic_string<Char>& connection,
                         Lookup lookup, uint32_t& status) {
    resource = Resource{};
    resource.dwType = RESOURCETYPE_DISK;
    status = NO_ERROR;
    if (text[0] == Char('\\')) {
        resource.lpRemoteName = &text[0];
        return share_request::add;
    }
    status = lookup(text.c_str(), &connection);
    if (status == NO_ERROR) return share_request::connected;
    if (status != ERROR_CONNECTION_UNAVAIL) return share_request::lookup_failed;
    // A remembered drive that is not connected: connect it again.
    resource.lpRemoteName = &connection[0];
    resource.lpLocalName = &text[0];
    return share_request::add;
}
