// Backup of one file or folder, with everything the system keeps for it,
// into a container that the caller supplies, as a sequence of typed
// sub-streams; the restore reads such a sequence back (fs/backup/restore_stream.h).
//
// The library implements neither container nor progress object: the
// interfaces below are for the caller to implement.
#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "fs/interfaces/file_object.h"

namespace backup_flags {
// Backup: BackupRead without security.  Restore: no security written.
constexpr uint32_t no_security = 1;
// Backup: an encrypted entry goes out as its plain data.
constexpr uint32_t plain_encrypted = 2;
// Restore: the times sub-stream is ignored (same bit as plain_encrypted).
constexpr uint32_t keep_times = 2;
// Backup: the stream copy leaves out the unnamed data and its sparse blocks.
constexpr uint32_t skip_data = 4;
// Backup: only the unnamed data goes out; encrypted entries and folders
// give nothing.
constexpr uint32_t data_only = 8;
}  // namespace backup_flags

// The sub-streams, in the order they are written, each at most once.
namespace backup_sub_stream_kind {
constexpr uint32_t attributes = 1;     // u32 Win32 attributes, little-endian
constexpr uint32_t backup_data = 2;    // the BackupRead stream, filtered
constexpr uint32_t encrypted_raw = 3;  // the raw export of an encrypted entry
constexpr uint32_t plain_data = 4;     // the plain content of an encrypted file
constexpr uint32_t times = 5;          // i64 last-write, i64 creation (ms since 1970, 0 none)
}  // namespace backup_sub_stream_kind

// The sink of one sub-stream.  The producer asks it for chunks, fills them
// and hands them back with put_chunk; the sink reports failure through its
// error slot, which the producer tests after every put_chunk.  Deleting the
// sink ends the sub-stream.
class file_backup_stream : public file_object {
public:
    // One chunk: `length` valid bytes at buffer + offset.
    struct raw_data {
        raw_data(uint8_t* buffer, uint32_t capacity)
            : buffer(buffer), length(capacity), offset(0), capacity(capacity) {}
        ~raw_data() { delete[] buffer; }
        raw_data(const raw_data&) = delete;
        raw_data& operator=(const raw_data&) = delete;

        uint8_t* data() { return buffer + offset; }

        uint8_t* buffer;
        uint32_t length;
        uint32_t offset;
        uint32_t capacity;
    };

    static constexpr int32_t default_chunk_size = 4096;

    // A new chunk of `size` bytes (-1 for the default size), length =
    // capacity = size; null when it cannot be allocated.
    virtual raw_data* get_chunk(int32_t size);
    // Takes the chunk over.
    virtual void put_chunk(raw_data* chunk) = 0;
};

// The target of a backup.
class backup_container : public virtual file_object {
public:
    // The sink for the sub-stream of `kind`; on failure an error is left in
    // the container's slot.  The caller deletes the sink.
    virtual file_backup_stream* open_sub_stream(uint32_t kind) = 0;
};

// The source of a restore.
class restore_container : public file_object {
public:
    // The next sub-stream and its kind, owned by the caller; null when there
    // is none left, with the reason in the slot (end of file for the end).
    virtual i_file* next_sub_stream(uint8_t* kind) = 0;
};

// Progress, cancellation and questions during a backup or restore.
class backup_progress {
public:
    virtual ~backup_progress() = default;
    // The running total of the item's bytes.
    virtual void report(uint64_t bytes_done) = 0;
    virtual bool is_cancelled() = 0;
    // Asked when the security information of `path` cannot be written
    // during a restore; `question` is 0.  Answers: 0 stop (cancelled), 1 go
    // on with the security information, 2 go on without it; any other
    // answer ends the restore with an error.
    virtual uint32_t ask(uint32_t question, const wchar_t* path) = 0;
};

namespace backup_answer {
constexpr uint32_t stop = 0;
constexpr uint32_t with_security = 1;
constexpr uint32_t without_security = 2;
}  // namespace backup_answer

// The parameter block of "BKUP" and "RSTR".
struct backup_parameters {
    union {
        backup_container* backup;    // "BKUP"
        restore_container* restore;  // "RSTR"
    } container;
    backup_progress* progress;  // may be null
    uint32_t flags;             // backup_flags
};

static_assert(sizeof(void*) != 4 || sizeof(backup_parameters) == 12, "three 32-bit words");

// "BKUP": backs up the entry at `path` (a long path; a drive "X:" stands for
// its root).  Empty handle on success; otherwise the first error met, the
// sub-streams written so far staying in the container.
Common::Error backup_item(const wchar_t* path, const backup_parameters& parameters);

// Enables a privilege of the process token; the empty handle on success.
Common::Error enable_privilege(const char* name);
// Each tries until it has once succeeded, then answers success at once.
Common::Error enable_backup_privilege();
Common::Error enable_restore_privilege();

// Whether the system offers the raw access to encrypted entries, and
// DecryptFileW.
bool encrypted_raw_available();
bool decrypt_file_available();

// A chunk of the sink holding `size` bytes of `data` (left unfilled when
// data is null); null when the chunk cannot be had.
file_backup_stream::raw_data* make_chunk(file_backup_stream& sink, uint32_t size, const void* data);

// The "Path,Hints" error kind of the backup module: the entry's path and a
// hint of the step that failed (1 attributes, data, plain data and times; 3
// the encrypted raw data).
extern const Common::ErrorRecordOps path_hints_error_record_ops;
Common::Error make_path_hints_error(uint32_t location_id, uint32_t module_id, uint32_t code, const wchar_t* path,
                                    uint64_t hints);

namespace backup_hints {
constexpr uint64_t stream = 1;
constexpr uint64_t encrypted_raw = 3;
}  // namespace backup_hints
