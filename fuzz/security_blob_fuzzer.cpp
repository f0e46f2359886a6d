// The security blob of "SRSQ" on any bytes: what the validator accepts is
// written with a SetFileSecurityW that reads each descriptor as the system
// does (the header, the SIDs and ACLs that its offsets name, a SID by its
// count of sub-authorities, an ACL by its size and ACE by ACE) and traps on
// a read beyond the descriptor's size.  An accepted blob serializes back to
// the bytes it was parsed from; a refused one carries nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fs/interfaces/fs_errors.h"
#include "fs/nt/security_blob.h"

namespace {

constexpr uint32_t kHeader = 20;
constexpr uint32_t kSidHeader = 8;
constexpr uint32_t kAclHeader = 8;
constexpr uint32_t kAceHeader = 4;
// The ACE types that hold an access mask and then a SID: allowed, denied,
// audit, alarm and their callback forms.
constexpr uint8_t kMaskAndSidTypes[] = {0x0, 0x1, 0x2, 0x3, 0x9, 0xA, 0xD, 0xE, 0x11, 0x12, 0x13, 0x14};

const security_blob* written = nullptr;

// A descriptor of `size` bytes read as the system reads it.
class descriptor_reader {
public:
    descriptor_reader(const unsigned char* data, uint32_t size) : data_(data), size_(size) {}

    uint32_t byte(uint64_t at) const {
        if (at >= size_) __builtin_trap();  // a read beyond the descriptor
        return data_[at];
    }
    uint32_t u16(uint64_t at) const { return byte(at) | byte(at + 1) << 8; }
    uint32_t u32(uint64_t at) const { return u16(at) | u16(at + 2) << 16; }

    // Reads the whole SID; answers its length.
    uint32_t sid(uint64_t at) const {
        const uint32_t count = byte(at + 1);
        for (uint32_t i = 0; i < kSidHeader + 4 * count; ++i) byte(at + i);
        return kSidHeader + 4 * count;
    }

    // Reads the whole ACL and walks its ACEs; the system refuses an ACE
    // that does not hold its SID, so the walk stops there.
    void acl(uint64_t at) const {
        const uint32_t acl_size = u16(at + 2);
        for (uint32_t i = 0; i < acl_size; ++i) byte(at + i);
        uint64_t ace = at + kAclHeader;
        for (uint32_t left = u16(at + 4); left > 0; --left) {
            const uint32_t type = byte(ace);
            const uint32_t ace_size = u16(ace + 2);
            if (ace_size < kAceHeader) return;
            if (std::memchr(kMaskAndSidTypes, static_cast<int>(type), sizeof kMaskAndSidTypes) &&
                ace_size >= kAceHeader + 4 + kSidHeader) {
                if (kAceHeader + 4 + sid_length(ace + kAceHeader + 4) > ace_size) return;
                sid(ace + kAceHeader + 4);
            }
            ace += ace_size;
        }
    }

    void walk() const {
        for (uint32_t i = 0; i < kHeader; ++i) byte(i);
        if (const uint32_t owner = u32(4)) sid(owner);
        if (const uint32_t group = u32(8)) sid(group);
        if (const uint32_t sacl = u32(12)) acl(sacl);
        if (const uint32_t dacl = u32(16)) acl(dacl);
    }

private:
    uint32_t sid_length(uint64_t at) const { return kSidHeader + 4 * byte(at + 1); }

    const unsigned char* data_;
    uint32_t size_;
};

BOOL WINAPI write_security(LPCWSTR, SECURITY_INFORMATION kind, PSECURITY_DESCRIPTOR descriptor) {
    for (int i = 0; i < security_blob::entry_count; ++i) {
        const security_blob::entry& item = written->at(i);
        if (item.data == descriptor && item.kind == kind) {
            descriptor_reader(item.data, item.size).walk();
            return TRUE;
        }
    }
    __builtin_trap();  // a descriptor that the blob does not hold
}

}  // namespace

HMODULE WINAPI GetModuleHandleA(LPCSTR) { return nullptr; }
FARPROC WINAPI GetProcAddress(HMODULE, LPCSTR) { return nullptr; }
DWORD WINAPI GetLastError() { return 0; }

Common::Error last_error_record_with_path(uint32_t location_id, uint32_t module_id, const char*, const std::wstring&,
                                          uint32_t default_code) {
    return Common::Error(location_id, module_id, default_code);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    security_entry().set_file_security = write_security;
    // An exact copy, so that the sanitizer sees a read past the input.
    auto* bytes = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(bytes, data, size);
    security_blob blob;
    const bool accepted = !blob.parse(bytes, static_cast<uint32_t>(size)).IsError();
    std::free(bytes);

    void* serialized = nullptr;
    const uint32_t length = blob.serialize(&serialized);
    if (accepted ? length > size || std::memcmp(serialized, data, length) != 0 : length != 16) __builtin_trap();
    std::free(serialized);

    written = &blob;
    if (accepted && blob.apply_to(L"entry").IsError()) __builtin_trap();
    return 0;
}
