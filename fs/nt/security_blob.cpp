#include "fs/nt/security_blob.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kSizeWordBytes = 4;

// GetProcAddress answers a generic function pointer; going through
// void (*)() keeps the cast to the real signature explicit.
template <class Function>
void look_up(Function& slot, HMODULE module, const char* name) {
    slot = module ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)))
                  : nullptr;
}

security_entry_points bind_entry_points() {
    security_entry_points table{};
    const HMODULE advapi32 = GetModuleHandleA("advapi32.dll");
    look_up(table.get_file_security, advapi32, "GetFileSecurityW");
    look_up(table.set_file_security, advapi32, "SetFileSecurityW");
    return table;
}

}  // namespace

security_entry_points& security_entry() {
    static security_entry_points table = bind_entry_points();
    return table;
}

security_blob::security_blob()
    : entries_{{DACL_SECURITY_INFORMATION, nullptr, 0},
               {GROUP_SECURITY_INFORMATION, nullptr, 0},
               {OWNER_SECURITY_INFORMATION, nullptr, 0},
               {SACL_SECURITY_INFORMATION, nullptr, 0}} {
    security_entry();
}

security_blob::~security_blob() {
    for (entry& item : entries_) clear(item);
}

void security_blob::clear(entry& item) {
    delete[] item.data;
    item.data = nullptr;
    item.size = 0;
}

bool security_blob::read_from(const wchar_t* path) {
    if (!security_entry().get_file_security) return false;
    for (entry& item : entries_) read_one(path, item);
    return true;
}

// Asks for the size first: the descriptors of one kind have no fixed bound.
void security_blob::read_one(const wchar_t* path, entry& item) {
    clear(item);
    const auto get = security_entry().get_file_security;
    DWORD needed = 0;
    if (get(path, item.kind, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return;
    auto* buffer = new (std::nothrow) unsigned char[needed];
    if (!buffer) return;
    const DWORD allocated = needed;
    if (!get(path, item.kind, buffer, allocated, &needed)) {
        delete[] buffer;
        return;
    }
    item.data = buffer;
    item.size = needed < allocated ? needed : allocated;
}

bool security_blob::apply_to(const wchar_t* path) const {
    const auto set = security_entry().set_file_security;
    if (!set) return false;
    for (const entry& item : entries_)
        if (item.size != 0) set(path, item.kind, item.data);
    return true;
}

void security_blob::parse(const void* blob, uint32_t length) {
    for (entry& item : entries_) clear(item);
    const auto* bytes = static_cast<const unsigned char*>(blob);
    uint32_t at = 0;
    for (entry& item : entries_) {
        if (length - at < kSizeWordBytes) return;
        uint32_t size;
        std::memcpy(&size, bytes + at, sizeof size);
        at += kSizeWordBytes;
        if (size == 0) continue;
        if (length - at < size) return;
        item.data = new (std::nothrow) unsigned char[size];
        if (!item.data) return;
        std::memcpy(item.data, bytes + at, size);
        item.size = size;
        at += size;
    }
}

uint32_t security_blob::serialize(void** blob) const {
    uint32_t length = entry_count * kSizeWordBytes;
    for (const entry& item : entries_) length += item.size;
    auto* out = static_cast<unsigned char*>(std::malloc(length));
    *blob = out;
    if (!out) return 0;
    uint32_t at = 0;
    for (const entry& item : entries_) {
        std::memcpy(out + at, &item.size, sizeof item.size);
        at += kSizeWordBytes;
        if (item.size != 0) std::memcpy(out + at, item.data, item.size);
        at += item.size;
    }
    return length;
}
