// The pieces that the backup and the restore share: the system entry points
// they reach through a table, the state of one operation, the entry's
// handle, the raw access to encrypted entries and the entry's BackupRead
// stream as a readable file.
#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "core/base/scoped_handle.h"
#include "fs/backup/backup_stream.h"
#include "fs/interfaces/file_object.h"
#include "platform/win32.h"

// BackupRead, BackupSeek and BackupWrite are not implemented everywhere, and
// the raw encrypted-file functions and DecryptFileW are looked up by name in
// the loaded advapi32 (null when absent).  Tests replace entries to exercise
// our side of those calls; the entry's own opens go through create_file so
// that they can refuse the rights a test chooses.
struct backup_entry_points {
    decltype(&::CreateFileW) create_file;
    decltype(&::BackupRead) backup_read;
    decltype(&::BackupSeek) backup_seek;
    decltype(&::BackupWrite) backup_write;
    decltype(&::OpenEncryptedFileRawW) open_encrypted_file_raw;
    decltype(&::ReadEncryptedFileRaw) read_encrypted_file_raw;
    decltype(&::WriteEncryptedFileRaw) write_encrypted_file_raw;
    decltype(&::CloseEncryptedFileRaw) close_encrypted_file_raw;
    decltype(&::DecryptFileW) decrypt_file;
};

// The process-wide table, bound at its first use.
backup_entry_points& backup_entry();

// The error sites of the backup module (backup and restore share its module
// id) and of the stream copy.
namespace backup_sites {
constexpr uint32_t kModuleId = 0xA8A1022B;
constexpr uint32_t kCopyModuleId = 0xFBA06F33;
constexpr uint32_t kLocationBase = 0x6b090000;

enum Site : uint32_t {
    kOpenProcessToken = kLocationBase + 1,
    kLookupPrivilege,
    kAdjustPrivileges,
    kHandleOpen,
    kEncryptedOpen,
    kStreamRead,
    kStreamSeek,
    kStreamNotSupported,
    // the backup
    kNoContainer,
    kAttributesRead,
    kSubStreamMissing,
    kChunkMissing,
    kCancelled,
    kFileTimes,
    kRawExport,
    kPlainRead,
    kPlainSink,
    // the restore
    kRestoreUnlock,
    kRestoreCreateDir,
    kRestoreOpenData,
    kRestoreOpenPlain,
    kRestoreAttributes,
    kRestoreSetTimes,
    kRestoreOpenTimes,
    kRestoreTimesDiffer,
    kCompression,
    kWriteRead,
    kWriteFailed,
    kWriteRefused,
    kWriteRelease,
    kRawImport,
    kPlainImportRead,
    kPlainImportWrite,
    kChunksRead,
    kChunksSink,
    kChunksRelease,
    kCompareDiffers,
    kWriteCutShort,
    kWriteUnanswered,
    kOutOfMemory,
    kSubStreamShort,
};

// The stream copy's own sites.
constexpr uint32_t kCopyLocationBase = 0x6b0a0000;
enum CopySite : uint32_t {
    kCopyHeaderRead = kCopyLocationBase + 1,
    kCopyHeaderShort,
    kCopyBadRecord,
    kCopySkipRead,
    kCopySkipSeek,
    kCopySkipMisplaced,
    kCopyNoChunk,
    kCopyWrite,
    kCopyDataRead,
    kCopyCancelled,
};
}  // namespace backup_sites

// Counts the bytes of one operation towards its progress object.
class ChunkNTBackupStreamCallback {
public:
    virtual ~ChunkNTBackupStreamCallback() = default;
    // False when the operation is to stop (cancelled).
    virtual bool account(uint64_t bytes) = 0;
};

// The state of one backup or restore.
class BackupContext : public ChunkNTBackupStreamCallback {
public:
    enum direction_kind : uint8_t { restoring = 0, backing_up = 1 };

    BackupContext(backup_progress* progress, const wchar_t* path, direction_kind direction)
        : progress(progress), total(0), path(path), direction(direction) {}

    // Adds and reports the bytes; false (nothing added) when cancelled.
    bool account(uint64_t bytes) override;
    // Reports half of the bytes at once and adds the rest for the next
    // report; false when cancelled.
    bool account_halves(uint64_t bytes);
    // The progress object's answer about the entry's security (0 without one).
    uint32_t ask();
    // Asks the progress object, when there is one, whether to stop.
    bool cancelled();

    // A "Path,Hints" record of the operation's code (backup or restore
    // failed) with the thread's last Win32 error, when not 0, as its cause.
    Common::Error error(uint32_t location_id, uint64_t hints) const;
    Common::Error error_with_cause(uint32_t location_id, const Common::Error& cause, uint64_t hints) const;
    uint32_t failure_code() const;

    backup_progress* progress;
    uint64_t total;
    const wchar_t* path;
    direction_kind direction;
};

// A Win32 handle on a path that may delete the path when it is closed.
class FileHandle : public file_object {
public:
    FileHandle() : path(nullptr), delete_on_close(false) {}
    FileHandle(const wchar_t* path, DWORD access, DWORD disposition, DWORD flags, DWORD share);
    ~FileHandle() override { close(); }

    // Closes what it held, then opens `path` (kept, not owned); a failure
    // goes into the slot.  Answers whether the handle is open.
    bool open(const wchar_t* path, DWORD access, DWORD disposition, DWORD flags, DWORD share);
    // Closes the handle, then deletes the path when asked to.
    void close();
    bool is_open() const { return static_cast<bool>(handle); }

    const wchar_t* path;
    bool delete_on_close;
    Windows::ScopedHandle handle;
};

// A raw-access context on an encrypted entry; without one the slot holds
// the failure.
class NTFSEncryptedFile : public file_object {
public:
    NTFSEncryptedFile(const wchar_t* path, ULONG mode);
    ~NTFSEncryptedFile() override;

    void* context;
};

// The entry's BackupRead stream as a readable file.  Only reading forward
// and skipping forward are possible.
class NTBackupStream : public ri_file {
public:
    NTBackupStream(HANDLE handle, bool process_security, BackupContext* context)
        : handle(handle), process_security(process_security), backup(context) {}
    ~NTBackupStream() override;

    void read(void* buffer, uint32_t length, uint32_t* got) override;
    int64_t seek_from_current(int64_t offset) override;
    int64_t seek_from_begin(int64_t offset) override;
    int64_t seek_from_end(int64_t offset) override;
    void rewind() override;
    uint64_t size() override;

    HANDLE handle;
    bool process_security;
    BackupContext* backup;
    void* read_context = nullptr;
    uint64_t position = 0;
};

// The records of a BackupRead stream.
namespace backup_record {
constexpr uint32_t header_size = 20;  // id, attributes, i64 size, name size
constexpr uint32_t data = 1;          // BACKUP_DATA, the unnamed data
constexpr uint32_t alternate_data = 4;
constexpr uint32_t link = 5;
constexpr uint32_t property_data = 6;
constexpr uint32_t sparse_block = 9;  // its data begins with the 8-byte block offset
constexpr uint32_t sparse_offset_size = 8;

struct header {
    uint32_t id;
    uint32_t attributes;
    int64_t size;
    uint32_t name_size;
};

header parse(const uint8_t* bytes);
}  // namespace backup_record

// Copies the records of `stream` to `sink`, leaving out what the filter
// flags (backup_flags::skip_data, backup_flags::data_only) drop.
Common::Error copy_backup_stream(file_backup_stream& sink, NTBackupStream& stream, uint32_t filter,
                                 BackupContext* context);

// The backup of an encrypted entry: its raw export (folder or file) into
// `sink`, or the plain content read through `handle`.
Common::Error export_encrypted_raw(const wchar_t* path, bool folder, file_backup_stream& sink,
                                   BackupContext& context);
Common::Error export_plain_data(HANDLE handle, file_backup_stream& sink, BackupContext& context);
