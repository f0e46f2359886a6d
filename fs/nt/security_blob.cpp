/*
 * Keeps a file's self-relative security descriptors, one entry for each of DACL, group, owner and
 * SACL, in that fixed order. read_from fills the entries from a path with GetFileSecurityW, and
 * apply_to writes the non-empty ones back with SetFileSecurityW. serialize turns them into a blob
 * made of a 4-byte size for each entry followed by that many bytes, where size 0 means the kind is
 * absent. parse reads such a blob back and checks each descriptor's structure before copying it.
 * On any failure parse leaves every entry empty.
 */
#include "fs/nt/security_blob.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/api/entry_points.h"
#include "core/base/little_endian.h"
#include "fs/interfaces/fs_errors.h"

namespace {

// Width of the size word that comes before each entry in the serialized blob.
constexpr uint32_t kSizeWordBytes = 4;

constexpr uint32_t kModuleId = 0x5ec0b10b;
constexpr uint32_t kLocationBase = 0x5ec00000;
enum Site : uint32_t {
    kBlobDamaged = kLocationBase + 1,
    kBlobNoMemory,
    kNoSetCall,
    kSetFailed,
};

// The self-relative descriptor: revision, padding, u16 control, then the
// u32 offsets of owner, group, SACL and DACL (0: none).
constexpr uint32_t kDescriptorHeader = 20;
// Byte positions, inside the descriptor header, of the four part offsets.
constexpr uint32_t kOwnerOffsetAt = 4;
constexpr uint32_t kGroupOffsetAt = 8;
constexpr uint32_t kSaclOffsetAt = 12;
constexpr uint32_t kDaclOffsetAt = 16;
constexpr uint32_t kAclHeader = 8;  // revision, padding, u16 size, u16 ACE count, padding
constexpr uint32_t kAceHeader = 4;  // type, flags, u16 size
constexpr uint32_t kSidHeader = 8;  // revision, count, 6-byte authority
// The most sub-authorities a SID may declare; this also bounds the bytes a SID can claim.
constexpr uint8_t kMaxSubAuthorities = 15;

bool is_sound_sid(const unsigned char* descriptor, uint32_t size, uint32_t offset) {
    // offset > size is tested before size - offset, so the subtraction cannot wrap.
    if (offset < kDescriptorHeader || offset > size || size - offset < kSidHeader) return false;
    const unsigned char* sid = descriptor + offset;
    const uint8_t count = sid[1];
    // Each sub-authority takes 4 bytes after the 8-byte header. Example: count 2 needs 16 bytes
    // from the offset.
    return sid[0] == SID_REVISION && count <= kMaxSubAuthorities && size - offset - kSidHeader >= 4u * count;
}

bool is_sound_acl(const unsigned char* descriptor, uint32_t size, uint32_t offset) {
    if (offset < kDescriptorHeader || offset > size || size - offset < kAclHeader) return false;
    const unsigned char* acl = descriptor + offset;
    const uint32_t acl_size = read_le16(acl + 2);
    // The ACL's own size must fit in what remains of the descriptor; every ACE is then checked
    // against that size.
    if (acl[0] < ACL_REVISION2 || acl[0] > ACL_REVISION4 || acl_size < kAclHeader || acl_size > size - offset)
        return false;
    uint32_t at = kAclHeader;
    // Walks the ACEs by their declared sizes. Example: acl_size 28 with one ACE of 20 bytes: at 8,
    // 20 bytes remain, 20 fits, and at ends at 28.
    for (uint32_t ace = read_le16(acl + 4); ace > 0; --ace) {
        if (acl_size - at < kAceHeader) return false;
        const uint32_t ace_size = read_le16(acl + at + 2);
        if (ace_size < kAceHeader || ace_size > acl_size - at) return false;
        at += ace_size;
    }
    return true;
}

// A part of the descriptor that is not there (offset 0) is sound; one that
// is there must be whole.
bool is_sound_part(const unsigned char* descriptor, uint32_t size, uint32_t offset_at, bool is_acl) {
    const uint32_t offset = read_le32(descriptor + offset_at);
    if (offset == 0) return true;
    return is_acl ? is_sound_acl(descriptor, size, offset) : is_sound_sid(descriptor, size, offset);
}

// The descriptor must actually carry the kind whose slot it fills: owner and group by a non-zero
// offset, DACL and SACL by their control bits.
bool carries_kind(const unsigned char* descriptor, SECURITY_INFORMATION kind) {
    const uint16_t control = read_le16(descriptor + 2);
    switch (kind) {
    case OWNER_SECURITY_INFORMATION: return read_le32(descriptor + kOwnerOffsetAt) != 0;
    case GROUP_SECURITY_INFORMATION: return read_le32(descriptor + kGroupOffsetAt) != 0;
    case DACL_SECURITY_INFORMATION: return (control & SE_DACL_PRESENT) != 0;
    case SACL_SECURITY_INFORMATION: return (control & SE_SACL_PRESENT) != 0;
    default: return false;
    }
}

security_entry_points bind_entry_points() {
    security_entry_points table{};
    const HMODULE advapi32 = GetModuleHandleA("advapi32.dll");
    Windows::BindEntryPoint(table.get_file_security, advapi32, "GetFileSecurityW");
    Windows::BindEntryPoint(table.set_file_security, advapi32, "SetFileSecurityW");
    return table;
}

}  // namespace

security_entry_points& security_entry() {
    static security_entry_points table = bind_entry_points();
    return table;
}

// This order is also the order of the serialized blob, so parse and serialize depend on it.
security_blob::security_blob()
    : entries_{{DACL_SECURITY_INFORMATION, nullptr, 0},
               {GROUP_SECURITY_INFORMATION, nullptr, 0},
               {OWNER_SECURITY_INFORMATION, nullptr, 0},
               {SACL_SECURITY_INFORMATION, nullptr, 0}} {
    // Binds the entry points when the object is made, not at the first read.
    security_entry();
}

security_blob::~security_blob() { clear_all(); }

bool is_sound_descriptor(const unsigned char* descriptor, uint32_t size, SECURITY_INFORMATION kind) {
    if (!descriptor || size < kDescriptorHeader || descriptor[0] != SECURITY_DESCRIPTOR_REVISION) return false;
    // Only self-relative descriptors are accepted, because the checks read their parts by offsets
    // inside the same bytes.
    if (!(read_le16(descriptor + 2) & SE_SELF_RELATIVE)) return false;
    return is_sound_part(descriptor, size, kOwnerOffsetAt, false) &&
           is_sound_part(descriptor, size, kGroupOffsetAt, false) &&
           is_sound_part(descriptor, size, kSaclOffsetAt, true) &&
           is_sound_part(descriptor, size, kDaclOffsetAt, true) && carries_kind(descriptor, kind);
}

void security_blob::clear_all() {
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
    // The first call, with no buffer, must fail with ERROR_INSUFFICIENT_BUFFER and report a size.
    // Any other result leaves this kind empty without an error.
    if (get(path, item.kind, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return;
    // Memory that runs out throws: a kind must not go missing unreported.
    auto* buffer = new unsigned char[needed];
    const DWORD allocated = needed;
    if (!get(path, item.kind, buffer, allocated, &needed)) {
        delete[] buffer;
        return;
    }
    item.data = buffer;
    // Keeps the smaller of the reported and allocated sizes, so the size never goes beyond the
    // buffer.
    item.size = needed < allocated ? needed : allocated;
}

Common::Error security_blob::apply_to(const wchar_t* path) const {
    const auto set = security_entry().set_file_security;
    if (!set) return Common::Error(kNoSetCall, kModuleId, Common::NotSupported);
    for (const entry& item : entries_) {
        // Empty kinds are skipped. The first failure stops the loop and is returned, and the kinds
        // before it stay applied.
        if (item.size != 0 && !set(path, item.kind, item.data))
            return last_error_record_with_path(kSetFailed, kModuleId, "SetFileSecurityW", path, Common::AccessDenied);
    }
    return Common::Error();
}

Common::Error security_blob::parse(const void* blob, uint32_t length) {
    // Cleared first, so that a refused blob never leaves entries of an earlier parse behind.
    clear_all();
    const auto* bytes = static_cast<const unsigned char*>(blob);
    // A null blob counts as length 0, so the first size check refuses it as damaged.
    if (!bytes) length = 0;
    const auto refuse = [this](uint32_t location_id, uint32_t code) {
        clear_all();
        return Common::Error(location_id, kModuleId, code);
    };
    uint32_t at = 0;
    for (entry& item : entries_) {
        // at never passes length, so length - at cannot wrap.
        if (length - at < kSizeWordBytes) return refuse(kBlobDamaged, Common::FileCorrupted);
        const uint32_t size = read_le32(bytes + at);
        at += kSizeWordBytes;
        // Size 0 marks an absent kind: nothing is stored and the next size word follows at once.
        if (size == 0) continue;
        if (length - at < size || !is_sound_descriptor(bytes + at, size, item.kind))
            return refuse(kBlobDamaged, Common::FileCorrupted);
        item.data = new (std::nothrow) unsigned char[size];
        if (!item.data) return refuse(kBlobNoMemory, Common::OutOfMemory);
        std::memcpy(item.data, bytes + at, size);
        item.size = size;
        at += size;
    }
    return Common::Error();
}

uint32_t security_blob::serialize(void** blob) const {
    // One size word per entry plus the bytes. Example: a 60-byte DACL with the other kinds empty
    // gives 16 + 60 = 76.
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
