// The request records that the NT folder answers in winnt_dir::control, in
// addition to those of every Win32 folder (fs/win32/win32_dir.h).  "CMPR" uses
// compression_request of fs/win32/win32_file.h, as the files do.
#pragma once

#include <cstdint>

#include "fs/backup/backup_stream.h"
#include "fs/interfaces/control.h"
#include "fs/interfaces/identifier.h"

// "PDRN": renames `from` to `to` at the next start of the system, or
// deletes it then when `to` is null.  Both are resolved against the folder;
// UNC paths are refused.
struct rename_at_reboot_request : control_request {
    const wchar_t* from;
    const wchar_t* to;
};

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

// "GFST": the file-system name of the folder's volume ("NTFS", "FAT32", ...).
struct file_system_name_request : control_request {
    wchar_t name[64];
};

// The words of the 32-bit product that other programs build these records by.
static_assert(sizeof(void*) != 4 || sizeof(backup_item_request) == 20, "code, three words, identifier");
static_assert(sizeof(void*) != 4 || sizeof(restore_item_request) == 28, "name at the seventh word");
static_assert(sizeof(void*) != 4 || sizeof(set_security_blob_request) == 16, "four words");
