/*
 * Supports the backup and restore code with a table of Win32 entry points bound on first use, the
 * "Path,Hints" error records, privilege switching, chunk allocation, progress accounting in
 * BackupContext, and wrappers around file handles, raw encrypted access and the BackupRead stream.
 * BackupContext supplies the path, direction and progress that the stream wrappers use to build
 * their errors. Every system call of the backup goes through backup_entry(), so the optional
 * exports can be tested for null before use.
 */
#include "fs/backup/backup_stream_support.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "core/api/entry_points.h"
#include "core/base/scoped_handle.h"
#include "fs/interfaces/fs_errors.h"
#include "fs/win32/nt_native.h"

using namespace backup_sites;

namespace {

// CreateFileW and the three Backup* calls are linked directly, while the raw encryption calls and
// DecryptFileW are looked up by name in the loaded advapi32; encrypted_raw_available and
// decrypt_file_available test those for null.
backup_entry_points bind_entry_points() {
    backup_entry_points table{};
    table.create_file = &::CreateFileW;
    table.backup_read = &::BackupRead;
    table.backup_seek = &::BackupSeek;
    table.backup_write = &::BackupWrite;
    const HMODULE advapi32 = GetModuleHandleA("advapi32.dll");
    Windows::BindEntryPoint(table.open_encrypted_file_raw, advapi32, "OpenEncryptedFileRawW");
    Windows::BindEntryPoint(table.read_encrypted_file_raw, advapi32, "ReadEncryptedFileRaw");
    Windows::BindEntryPoint(table.write_encrypted_file_raw, advapi32, "WriteEncryptedFileRaw");
    Windows::BindEntryPoint(table.close_encrypted_file_raw, advapi32, "CloseEncryptedFileRaw");
    Windows::BindEntryPoint(table.decrypt_file, advapi32, "DecryptFileW");
    return table;
}

// The "Path,Hints" payload: the u64 hints right after the header, then the
// path with its terminator.
constexpr uint32_t hints_offset = Common::ErrorRecordHeaderSize;
// For a path "C:" the record is header + 8 hint bytes + 6 path bytes (three wide characters with
// the terminator), the path starting 8 bytes past the header.
constexpr uint32_t path_offset = hints_offset + sizeof(uint64_t);

const unsigned char* bytes_of(const Common::ErrorRecord* record) {
    return reinterpret_cast<const unsigned char*>(record);
}

bool is_field(const char* name, const char* field) { return name && std::strcmp(name, field) == 0; }

// Only the "Hints" field has an integer value; any other name, or a null name, reads as 0.
uint64_t path_hints_int(const Common::ErrorRecord* record, const char* name) {
    if (!is_field(name, "Hints")) return 0;
    uint64_t hints;
    std::memcpy(&hints, bytes_of(record) + hints_offset, sizeof hints);
    return hints;
}

// A textOffset of 0 marks a record made without a path, so "Path" then reads as null.
const wchar_t* path_hints_wide(const Common::ErrorRecord* record, const char* name) {
    if (!is_field(name, "Path") || record->textOffset == 0) return nullptr;
    return reinterpret_cast<const wchar_t*>(bytes_of(record) + record->textOffset);
}

const char* path_hints_names(const Common::ErrorRecord*) { return "Path,Hints"; }

// Once `enabled` is set no call is made and `result` stays empty; a failure leaves it false, so
// the next call tries again.
bool privilege_once(bool& enabled, const char* name, Common::Error& result) {
    if (enabled) return true;
    result = enable_privilege(name);
    enabled = !result.IsError();
    return enabled;
}

}  // namespace

// The error kind offers one integer field and one wide field, no text and no narrow field; freeing
// and cloning are the common ones, which copy the payload with the header.
const Common::ErrorRecordOps path_hints_error_record_ops = {
    Common::FreeErrorRecord, Common::CloneErrorRecord, Common::NoErrorText, path_hints_int,
    Common::NoNarrowField,   path_hints_wide,          path_hints_names,
};

Common::Error make_path_hints_error(uint32_t location_id, uint32_t module_id, uint32_t code, const wchar_t* path,
                                    uint64_t hints) {
    // A zero code means success and yields the empty handle, with nothing allocated.
    if (code == 0) return Common::Error();
    const uint32_t path_bytes = path ? static_cast<uint32_t>((std::wcslen(path) + 1) * sizeof(wchar_t)) : 0;
    Common::ErrorRecord* record = Common::AllocateErrorRecord(path_offset + path_bytes, location_id, module_id, code,
                                                              path_hints_error_record_ops);
    // The shared out-of-memory record has no room for the payload, so it is returned without
    // writing into it.
    if (Common::IsOutOfMemoryRecord(record)) return Common::Error(record);
    auto* bytes = reinterpret_cast<unsigned char*>(record);
    std::memcpy(bytes + hints_offset, &hints, sizeof hints);
    if (path_bytes) {
        std::memcpy(bytes + path_offset, path, path_bytes);
        record->textOffset = path_offset;
    }
    return Common::Error(record);
}

// A function-local static, so the table is bound on the first call; C++ makes that first
// initialisation thread-safe.
backup_entry_points& backup_entry() {
    static backup_entry_points table = bind_entry_points();
    return table;
}

// ---------------------------------------------------------------------------
// Privileges and what the system offers.

Common::Error enable_privilege(const char* name) {
    Windows::ScopedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.receive()))
        return last_error_record(kOpenProcessToken, kModuleId, "OpenProcessToken", Common::AccessDenied);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // Stays empty when the lookup and the adjustment both succeed.
    Common::Error result;
    if (!LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) {
        result = last_error_record(kLookupPrivilege, kModuleId, "LookupPrivilegeValue", Common::AccessDenied);
    } else {
        // A token without the privilege answers TRUE too, with
        // ERROR_NOT_ALL_ASSIGNED as the last error.
        SetLastError(ERROR_SUCCESS);
        const BOOL adjusted =
            AdjustTokenPrivileges(token.get(), FALSE, &privileges, sizeof privileges, nullptr, nullptr);
        // Either a failed call or a partial assignment counts as the privilege not being held.
        if (!adjusted || GetLastError() == ERROR_NOT_ALL_ASSIGNED)
            result = last_error_record(kAdjustPrivileges, kModuleId, "AdjustTokenPrivileges", Common::AccessDenied);
    }
    return result;
}

// Each privilege has its own flag, so success for backup says nothing about restore.
Common::Error enable_backup_privilege() {
    static bool enabled = false;
    Common::Error result;
    privilege_once(enabled, "SeBackupPrivilege", result);
    return result;
}

Common::Error enable_restore_privilege() {
    static bool enabled = false;
    Common::Error result;
    privilege_once(enabled, "SeRestorePrivilege", result);
    return result;
}

// All four raw calls are needed, since backup exports and restore imports; a single missing one
// makes the feature unavailable.
bool encrypted_raw_available() {
    const backup_entry_points& entry = backup_entry();
    if (!entry.open_encrypted_file_raw || !entry.read_encrypted_file_raw || !entry.write_encrypted_file_raw ||
        !entry.close_encrypted_file_raw)
        return false;
    // One export open of the null device, so that the system has set up its
    // raw access before the first real entry; its outcome does not matter.
    static bool probed = false;
    if (!probed) {
        probed = true;
        void* context = nullptr;
        if (entry.open_encrypted_file_raw(L"nul", 0, &context) == ERROR_SUCCESS)
            entry.close_encrypted_file_raw(context);
    }
    return true;
}

bool decrypt_file_available() { return backup_entry().decrypt_file != nullptr; }

// ---------------------------------------------------------------------------
// Chunks.

file_backup_stream::raw_data* file_backup_stream::get_chunk(int32_t size) {
    // -1 means the default 4096 bytes; any other negative size gets no chunk.
    if (size == -1) size = default_chunk_size;
    if (size < 0) return nullptr;
    auto* buffer = new (std::nothrow) uint8_t[static_cast<uint32_t>(size)];
    if (!buffer) return nullptr;
    // The chunk would own the buffer, so when the chunk itself cannot be allocated the buffer is
    // freed here.
    auto* chunk = new (std::nothrow) raw_data(buffer, static_cast<uint32_t>(size));
    if (!chunk) delete[] buffer;
    return chunk;
}

// A size of 0 asks the sink for an empty chunk, and a null `data` leaves the chunk's bytes as the
// sink allocated them.
file_backup_stream::raw_data* make_chunk(file_backup_stream& sink, uint32_t size, const void* data) {
    // Sizes beyond the signed range cannot be asked for.
    if (size > 0x7FFFFFFF) return nullptr;
    file_backup_stream::raw_data* chunk = sink.get_chunk(static_cast<int32_t>(size));
    if (chunk && data && size) std::memcpy(chunk->data(), data, size);
    return chunk;
}

// ---------------------------------------------------------------------------
// The state of one operation.

bool BackupContext::account(uint64_t bytes) {
    // Without a progress object nothing is counted and the work always goes on; cancellation is
    // checked before the bytes are added.
    if (!progress) return true;
    if (progress->is_cancelled()) return false;
    total += bytes;
    progress->report(total);
    return true;
}

// The report sits between two halves: for 7 bytes and a running total of 10, it reports 13 and
// ends at 17.
bool BackupContext::account_halves(uint64_t bytes) {
    const uint64_t half = bytes / 2;
    if (!progress) return true;
    if (progress->is_cancelled()) {
        total += bytes - half;
        return false;
    }
    total += half;
    progress->report(total);
    total += bytes - half;
    return true;
}

// With no progress object to ask, the answer is stop.
uint32_t BackupContext::ask() { return progress ? progress->ask(0, path) : backup_answer::stop; }

bool BackupContext::cancelled() { return progress && progress->is_cancelled(); }

uint32_t BackupContext::failure_code() const {
    return direction == backing_up ? Common::BackupFailed : Common::RestoreFailed;
}

// The system error is read first, before building the record can overwrite it, and is attached as
// the cause only when non-zero.
Common::Error BackupContext::error(uint32_t location_id, uint64_t hints) const {
    const DWORD system_error = GetLastError();
    Common::Error result = make_path_hints_error(location_id, kModuleId, failure_code(), path, hints);
    if (system_error != 0) result.SetWin32Cause(static_cast<int32_t>(system_error));
    return result;
}

// The record carries the same failure code and path as error(), with an error already in hand as
// its cause in place of the system error.
Common::Error BackupContext::error_with_cause(uint32_t location_id, const Common::Error& cause,
                                              uint64_t hints) const {
    Common::Error result = make_path_hints_error(location_id, kModuleId, failure_code(), path, hints);
    result.SetCause(cause);
    return result;
}

// ---------------------------------------------------------------------------
// Handles.

FileHandle::FileHandle(const wchar_t* path, DWORD access, DWORD disposition, DWORD flags, DWORD share)
    : FileHandle() {
    open(path, access, disposition, flags, share);
}

bool FileHandle::open(const wchar_t* new_path, DWORD access, DWORD disposition, DWORD flags, DWORD share) {
    // Closing first may delete the previous entry if it was marked for deletion, before `path` is
    // replaced.
    close();
    path = new_path;
    {
        wow64_redirection_guard guard;
        handle.reset(backup_entry().create_file(path, access, share, nullptr, disposition, flags, nullptr));
    }
    // The open is judged by an invalid handle; opening an existing entry fails as an open error,
    // any other disposition as a create error.
    if (handle.get() == INVALID_HANDLE_VALUE) {
        last_error =
            last_error_record_with_path(kHandleOpen, kModuleId, "CreateFileW", path,
                                        disposition == OPEN_EXISTING ? Common::OpenError : Common::CreateError);
    }
    return is_open();
}

void FileHandle::close() {
    handle.reset();
    // The flag is spent with the handle: a second close, or the destructor
    // after an explicit close, must not delete what was made since.
    if (delete_on_close && path) {
        wow64_redirection_guard guard;
        // The path may be a file or a folder, so folder removal is tried when file deletion fails.
        if (!DeleteFileW(path)) RemoveDirectoryW(path);
    }
    delete_on_close = false;
}

NTFSEncryptedFile::NTFSEncryptedFile(const wchar_t* path, ULONG mode) : context(nullptr) {
    const auto open_raw = backup_entry().open_encrypted_file_raw;
    // Without the export the error is "call not implemented", reported like any failed open.
    DWORD result = ERROR_CALL_NOT_IMPLEMENTED;
    if (open_raw) {
        wow64_redirection_guard guard;
        result = open_raw(path, mode, &context);
    }
    if (result == ERROR_SUCCESS) return;
    context = nullptr;
    // The code returned by the call is made the thread's last error before the record is built,
    // since the raw call returns it rather than setting it.
    SetLastError(result);
    last_error =
        last_error_record_with_path(kEncryptedOpen, kModuleId, "OpenEncryptedFileRawW", path, Common::OpenError);
}

NTFSEncryptedFile::~NTFSEncryptedFile() {
    if (context) backup_entry().close_encrypted_file_raw(context);
}

// ---------------------------------------------------------------------------
// The BackupRead stream.

NTBackupStream::~NTBackupStream() {
    // A pending read context is released by BackupRead with its abort flag set.
    if (read_context) backup_entry().backup_read(nullptr, nullptr, 0, nullptr, TRUE, FALSE, &read_context);
}

// Bytes got before a failure still count: `got` and `position` always advance by what was read.
void NTBackupStream::read(void* buffer, uint32_t length, uint32_t* got) {
    DWORD read = 0;
    if (!backup_entry().backup_read(handle, static_cast<LPBYTE>(buffer), length, &read, FALSE, process_security,
                                    &read_context)) {
        const DWORD system_error = GetLastError();
        // Some systems end a stream with "not supported" instead of a
        // plain end once reading has begun.
        const bool benign_end = system_error == ERROR_NOT_SUPPORTED && (read_context || read > 0);
        if (system_error != 0 && !benign_end) last_error = backup->error(kStreamRead, backup_hints::stream);
    }
    *got = read;
    position += read;
}

// A distance such as 0x100000010 is passed as low 0x10 and high 1; position advances by what
// BackupSeek actually moved, which can be less than asked.
int64_t NTBackupStream::seek_from_current(int64_t offset) {
    const uint64_t distance = static_cast<uint64_t>(offset);
    DWORD moved_low = 0;
    DWORD moved_high = 0;
    if (!backup_entry().backup_seek(handle, static_cast<DWORD>(distance), static_cast<DWORD>(distance >> 32),
                                    &moved_low, &moved_high, &read_context))
        last_error = backup->error(kStreamSeek, backup_hints::stream);
    position += (static_cast<uint64_t>(moved_high) << 32) | moved_low;
    return static_cast<int64_t>(position);
}

// Only relative seeks exist in a BackupRead stream; absolute seeks, rewind and size fail and leave
// the position as it was.
int64_t NTBackupStream::seek_from_begin(int64_t) {
    store_error(kStreamNotSupported, kModuleId, Common::NotSupported);
    return static_cast<int64_t>(position);
}

int64_t NTBackupStream::seek_from_end(int64_t) {
    store_error(kStreamNotSupported, kModuleId, Common::NotSupported);
    return static_cast<int64_t>(position);
}

void NTBackupStream::rewind() { store_error(kStreamNotSupported, kModuleId, Common::NotSupported); }

uint64_t NTBackupStream::size() {
    store_error(kStreamNotSupported, kModuleId, Common::NotSupported);
    return 0;
}

// The fields follow the layout of a WIN32_STREAM_ID header (id, attributes, 64-bit size, name
// size), copied byte-wise so the input needs no alignment; `bytes` must hold at least 20 bytes.
backup_record::header backup_record::parse(const uint8_t* bytes) {
    header record;
    std::memcpy(&record.id, bytes, 4);
    std::memcpy(&record.attributes, bytes + 4, 4);
    std::memcpy(&record.size, bytes + 8, 8);
    std::memcpy(&record.name_size, bytes + 16, 4);
    return record;
}
