// Security blobs: the security of one entry as a flat byte block, four
// self-relative security descriptors, each for one kind of information and
// each prefixed by its u32 size (little-endian), in the order DACL, group,
// owner, SACL.  A size of 0 is followed by nothing and means "not carried":
// writing such a blob leaves that kind unchanged on the target.
//
// The iterator's "GRSQ" reads a blob from an entry, carrying a kind that
// the system refuses to read (the SACL without the privilege) as size 0; a
// kind that memory cannot hold fails the request.  The folder's
// "SRSQ" checks a blob whole before it writes any of it, and reports the
// first write that fails.
#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "fs/interfaces/control.h"
#include "platform/win32.h"

// GetFileSecurityW and SetFileSecurityW, looked up once in the loaded
// advapi32.dll; either may be null.  Tests replace entries.
struct security_entry_points {
    BOOL(WINAPI* get_file_security)
    (LPCWSTR path, SECURITY_INFORMATION kind, PSECURITY_DESCRIPTOR descriptor, DWORD size, LPDWORD needed);
    BOOL(WINAPI* set_file_security)(LPCWSTR path, SECURITY_INFORMATION kind, PSECURITY_DESCRIPTOR descriptor);
};

security_entry_points& security_entry();

class security_blob {
public:
    struct entry {
        SECURITY_INFORMATION kind;
        unsigned char* data;  // owned; null when not carried
        uint32_t size;        // 0 when not carried
    };
    static constexpr int entry_count = 4;

    security_blob();
    ~security_blob();
    security_blob(const security_blob&) = delete;
    security_blob& operator=(const security_blob&) = delete;

    // Reads every kind of `path`; false when the system cannot read file
    // security at all (every entry then stays empty).  Throws std::bad_alloc
    // when a kind's descriptor cannot be held.
    bool read_from(const wchar_t* path);
    // Writes every carried kind to `path`, in the list's order, and stops at
    // the first write that fails (its record is answered); not supported
    // when the system cannot write file security at all.
    Common::Error apply_to(const wchar_t* path) const;
    // Replaces the entries by those of a blob.  A damaged blob (a size word
    // or a descriptor beyond `length`, a descriptor that is not a sound
    // self-relative one holding its kind) gives corrupted and carries
    // nothing; out of memory likewise carries nothing.
    Common::Error parse(const void* blob, uint32_t length);
    // A new block from std::malloc holding the blob, owned by the receiver;
    // answers its length.  Null and 0 when memory runs out.
    uint32_t serialize(void** blob) const;

    const entry& at(int index) const { return entries_[index]; }

private:
    void read_one(const wchar_t* path, entry& item);
    static void clear(entry& item);
    void clear_all();

    entry entries_[entry_count];
};

// Whether `size` bytes hold a sound self-relative security descriptor
// whose SIDs and ACLs lie inside it and that carries the information of
// `kind`: an owner, a group, or a DACL or SACL marked present (a descriptor
// without the DACL's present flag would write a null DACL, open to all).
bool is_sound_descriptor(const unsigned char* descriptor, uint32_t size, SECURITY_INFORMATION kind);

// "GRSQ", answered by the NT folder's iterator for its current entry: the
// blob (from std::malloc, freed by the caller with std::free) and its size.
struct get_security_blob_request : control_request {
    void* blob;
    uint32_t blob_size;
};
