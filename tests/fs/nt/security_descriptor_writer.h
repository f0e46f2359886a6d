// Self-relative security descriptors and security blobs as bytes, for the
// tests and the fuzzer's seeds.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"

namespace fs_fixtures {

using Bytes = std::vector<unsigned char>;

inline void PutU16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}
inline void PutU32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

// A self-relative descriptor of one part placed right after the 20-byte
// header: `part` lands at the offset word of `slot` (0 owner, 1 group, 2
// SACL, 3 DACL).
inline Bytes Descriptor(uint16_t control, int slot, const Bytes& part,
                        uint8_t revision = SECURITY_DESCRIPTOR_REVISION) {
    Bytes out{revision, 0};
    PutU16(out, control);
    for (int i = 0; i < 4; ++i) PutU32(out, i == slot && !part.empty() ? 20 : 0);
    out.insert(out.end(), part.begin(), part.end());
    return out;
}

// S-1-5-18 (the system account).
inline Bytes SystemSid(uint8_t count = 1) {
    Bytes sid{SID_REVISION, count, 0, 0, 0, 0, 0, 5};
    PutU32(sid, 18);
    return sid;
}

// An ACL with one ACE of `ace_size` bytes claimed (8 real ones).
inline Bytes Acl(uint16_t acl_size = 16, uint16_t ace_size = 8) {
    Bytes acl{ACL_REVISION, 0};
    PutU16(acl, acl_size);
    PutU16(acl, 1);
    PutU16(acl, 0);
    acl.push_back(ACCESS_ALLOWED_ACE_TYPE);
    acl.push_back(0);
    PutU16(acl, ace_size);
    PutU32(acl, GENERIC_READ);
    return acl;
}

constexpr uint16_t kSelfRelative = SE_SELF_RELATIVE;

inline Bytes Dacl() { return Descriptor(kSelfRelative | SE_DACL_PRESENT, 3, Acl()); }
inline Bytes Group() { return Descriptor(kSelfRelative, 1, SystemSid()); }
inline Bytes Owner() { return Descriptor(kSelfRelative, 0, SystemSid()); }
inline Bytes Sacl() { return Descriptor(kSelfRelative | SE_SACL_PRESENT, 2, Acl()); }

// A blob of four parts in the order DACL, group, owner, SACL (empty: size 0).
inline Bytes Blob(const Bytes& dacl, const Bytes& group = {}, const Bytes& owner = {}, const Bytes& sacl = {}) {
    Bytes out;
    for (const Bytes* part : {&dacl, &group, &owner, &sacl}) {
        PutU32(out, static_cast<uint32_t>(part->size()));
        out.insert(out.end(), part->begin(), part->end());
    }
    return out;
}

}  // namespace fs_fixtures
