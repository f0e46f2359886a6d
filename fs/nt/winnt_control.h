// The request records that the NT folder alone answers in winnt_dir::control,
// in addition to those of every Win32 folder and those that both flavours
// answer ("PDRN", "GFST"; fs/win32/win32_dir.h).  "CMPR" uses
// compression_request of fs/win32/win32_file.h, as the files do.
#pragma once

#include <cstdint>

#include "fs/backup/backup_stream.h"
#include "fs/interfaces/control.h"
#include "fs/interfaces/identifier.h"
#include "fs/win32/win32_dir.h"

// "BKUP": backs up the entry into parameters.container.backup.
struct backup_item_request : control_request {
    backup_parameters parameters;
    const file_identifier* entry;  // null: the folder itself
};

// "RSTR": restores the entry from parameters.container.restore.
struct restore_item_request : control_request {
    backup_parameters parameters;
    uintptr_t unused[2];
    const wchar_t* name;  // null: the folder itself
};

// "SRSQ": writes a security blob (fs/nt/security_blob.h) to an entry.  A
// damaged blob writes nothing and reports corrupted; otherwise the request
// reports the first write that the system refuses.
struct set_security_blob_request : control_request {
    const wchar_t* name;
    const void* blob;
    uint32_t blob_size;
};

// "CRPT": encrypts or decrypts an entry.
struct set_encryption_request : control_request {
    const wchar_t* name;
    uint8_t encrypt;  // non-zero encrypt, 0 decrypt
};

// The words of the 32-bit product that other programs build these records by.
static_assert(sizeof(void*) != 4 || sizeof(backup_item_request) == 20, "code, three words, identifier");
static_assert(sizeof(void*) != 4 || sizeof(restore_item_request) == 28, "name at the seventh word");
static_assert(sizeof(void*) != 4 || sizeof(set_security_blob_request) == 16, "four words");
