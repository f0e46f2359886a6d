// The restore of one entry from the caller's container, and the comparison
// that lets it pass over an entry it cannot open but that already holds the
// backed-up data.
#include "fs/backup/restore_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "fs/backup/backup_record_guard.h"
#include "fs/backup/restore_stream_steps.h"
#include "fs/interfaces/fs_errors.h"
#include "fs/win32/nt_native.h"
#include "fs/win32/win32_path.h"

using namespace backup_sites;

namespace {

constexpr uint32_t kBufferSize = 4096;

Common::Error cancelled_error() { return Common::Error(kCancelled, kModuleId, Common::Cancelled); }

bool is_cancel(const Common::Error& error) { return error.Code() == Common::Cancelled; }

// The one rule for the end of every sub-stream: an end of file that the
// source leaves in its slot is the sub-stream's end, and the bytes that came
// with it are data like any others.  Reads up to `length` bytes, in several
// reads from a source that trickles; the end of file is taken out of the
// slot (and `ended` set when asked for), any other error stays in the slot.
uint32_t read_sub_stream(i_file& source, void* into, uint32_t length, bool* ended = nullptr) {
    const uint32_t got = source.read_full(into, length);
    const bool end_of_file = source.last_error.Code() == Common::EndOfFile;
    if (end_of_file) source.clear_error();
    if (ended) *ended = end_of_file;
    return got;
}

// The release call of a BackupRead or BackupWrite context.
bool release_read_context(void*& context) {
    return backup_entry().backup_read(nullptr, nullptr, 0, nullptr, TRUE, FALSE, &context) != FALSE;
}

// ---------------------------------------------------------------------------
// The restore's own state.

struct restore_state {
    restore_state(const wchar_t* path, const backup_parameters& parameters)
        : path(path),
          flags(parameters.flags),
          context(parameters.progress, this->path.c_str(), BackupContext::restoring),
          process_security(!(parameters.flags & backup_flags::no_security)) {}

    const std::wstring path;
    const uint32_t flags;
    BackupContext context;
    DWORD attributes = 0;
    DWORD disposition = CREATE_ALWAYS;
    // Whether the entry was there before the restore: only an entry that the
    // restore made may be removed again.
    bool existed = false;
    // The read-only attribute taken off for the restore, to be put back
    // unless the backed-up attributes take its place.
    bool made_writable = false;
    bool attributes_applied = false;
    FileHandle entry;
    bool process_security;
    int64_t last_write_time = 0;
    int64_t creation_time = 0;

    const wchar_t* entry_path() const { return path.c_str(); }
    bool is_folder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool is_compressed() const { return (attributes & FILE_ATTRIBUTE_COMPRESSED) != 0; }
};

// A read-only file must be writable for the restore.
Common::Error make_writable(restore_state& state) {
    wow64_redirection_guard guard;
    const DWORD attributes = GetFileAttributesW(state.entry_path());
    state.existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (!state.existed || (attributes & FILE_ATTRIBUTE_DIRECTORY) || !(attributes & FILE_ATTRIBUTE_READONLY))
        return Common::Error();
    if (!SetFileAttributesW(state.entry_path(), attributes & ~FILE_ATTRIBUTE_READONLY))
        return last_error_record(kRestoreUnlock, kModuleId, "SetFileAttributesW", Common::RestoreFailed);
    state.made_writable = true;
    return Common::Error();
}

// At the end of every restore: the entry is closed (removed when the restore
// made it and had not finished it), and a read-only attribute that the
// restore took off is put back unless the backed-up attributes took its
// place.
void finish_restore(restore_state& state) {
    state.entry.close();
    if (!state.made_writable || state.attributes_applied) return;
    wow64_redirection_guard guard;
    const DWORD attributes = GetFileAttributesW(state.entry_path());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(state.entry_path(), attributes | FILE_ATTRIBUTE_READONLY);
}

// Reads one fixed-size sub-stream whole; one that ends short fails with end
// of file.
Common::Error read_whole(i_file& source, void* into, uint32_t size, BackupContext& context) {
    const uint32_t got = read_sub_stream(source, into, size);
    if (source.has_error()) return source.take_error();
    if (got != size) return Common::Error(kSubStreamShort, kModuleId, Common::EndOfFile);
    return context.account(size) ? Common::Error() : cancelled_error();
}

Common::Error prepare_folder(restore_state& state) {
    {
        wow64_redirection_guard guard;
        if (!CreateDirectoryW(state.entry_path(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return last_error_record(kRestoreCreateDir, kModuleId, "CreateDirectoryW", Common::RestoreFailed);
    }
    state.disposition = OPEN_EXISTING;
    if (!(state.attributes & FILE_ATTRIBUTE_ENCRYPTED) && decrypt_file_available())
        backup_entry().decrypt_file(state.entry_path(), 0);
    return Common::Error();
}

// The progress object's answer after the entry could be opened only
// without the rights for its security information.
Common::Error answer_without_security_rights(restore_state& state) {
    // Any answer but these two goes on with the security information.
    switch (state.context.ask()) {
    case backup_answer::stop: return cancelled_error();
    case backup_answer::without_security: state.process_security = false; return Common::Error();
    default: return Common::Error();
    }
}

// Opens the entry without the rights for its security information and asks
// the progress object whether to go on so.  An entry that was there is
// opened as it stands for the question and replaced only after a "go on".
// When the entry cannot be opened so, nothing is asked.
Common::Error open_without_security_rights(restore_state& state, DWORD read_write, DWORD flags) {
    FileHandle& entry = state.entry;
    const DWORD asking_disposition = state.existed ? OPEN_EXISTING : state.disposition;
    if (!entry.open(state.entry_path(), read_write, asking_disposition, flags, 0)) return Common::Error();
    // A stop removes what the restore created.
    entry.delete_on_close = !state.existed;
    const Common::Error answer = answer_without_security_rights(state);
    if (!answer.IsError() && asking_disposition != state.disposition)
        entry.open(state.entry_path(), read_write, state.disposition, flags, 0);
    return answer;
}

// Opens the entry for BackupWrite, with the rights to write its security
// when it can.  `passed_over` is set when the entry cannot be opened but
// already holds the data.
Common::Error open_for_data(restore_state& state, i_file& source, bool& passed_over) {
    FileHandle& entry = state.entry;
    const wchar_t* path = state.entry_path();
    const DWORD read_write = GENERIC_READ | GENERIC_WRITE;
    // An earlier sub-stream may have made the entry a link: write the entry
    // itself, never what the link leads to.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    if (!state.process_security) {
        entry.open(path, read_write, state.disposition, flags, 0);
    } else if (!entry.open(path, read_write | WRITE_DAC | WRITE_OWNER, state.disposition,
                           flags | FILE_FLAG_POSIX_SEMANTICS, 0)) {
        const Common::Error answer = open_without_security_rights(state, read_write, flags);
        if (answer.IsError()) return answer;
    }
    if (entry.is_open()) return Common::Error();
    const DWORD open_failure = GetLastError();
    passed_over = compare_with_disk(source, path);
    SetLastError(open_failure);
    if (passed_over) return Common::Error();
    return state.context.error_with_cause(kRestoreOpenData, entry.take_error(), backup_hints::stream);
}

Common::Error restore_backup_data(restore_state& state, i_file& source) {
    bool passed_over = false;
    Common::Error error = open_for_data(state, source, passed_over);
    if (error.IsError() || passed_over) return error;
    error = set_compression(state.entry, state.is_compressed());
    if (error.IsError()) return error;
    error = write_backup_stream(state.entry, state.entry_path(), source, state.context, state.process_security);
    if (error.IsError()) return error;
    state.entry.delete_on_close = false;
    return Common::Error();
}

Common::Error restore_plain_data(restore_state& state, i_file& source) {
    FileHandle& entry = state.entry;
    // The data may have made the entry a link: write the entry itself.
    if (!entry.is_open() && !entry.open(state.entry_path(), GENERIC_READ | GENERIC_WRITE, state.disposition,
                                        FILE_FLAG_OPEN_REPARSE_POINT, 0))
        return state.context.error_with_cause(kRestoreOpenPlain, entry.take_error(), backup_hints::stream);
    entry.delete_on_close = !state.existed;
    Common::Error error = set_compression(entry, state.is_compressed());
    if (!error.IsError()) error = import_plain_data(entry, source, state.context);
    if (error.IsError()) return error;
    entry.delete_on_close = false;
    return Common::Error();
}

Common::Error restore_times_sub_stream(restore_state& state, i_file& source) {
    if (state.flags & backup_flags::keep_times) return Common::Error();
    uint8_t times[16];
    const Common::Error error = read_whole(source, times, sizeof times, state.context);
    if (error.IsError()) return error;
    std::memcpy(&state.last_write_time, times, 8);
    std::memcpy(&state.creation_time, times + 8, 8);
    return Common::Error();
}

Common::Error restore_sub_stream(restore_state& state, uint8_t kind, i_file& source) {
    switch (kind) {
    case backup_sub_stream_kind::backup_data: return restore_backup_data(state, source);
    case backup_sub_stream_kind::encrypted_raw:
        if (!encrypted_raw_available()) return Common::Error();
        state.entry.close();
        return import_raw_encrypted(state.entry_path(), state.is_folder(), source, state.context);
    case backup_sub_stream_kind::plain_data: return restore_plain_data(state, source);
    case backup_sub_stream_kind::times: return restore_times_sub_stream(state, source);
    default: return Common::Error();
    }
}

const FILETIME* time_or_none(int64_t ms, FILETIME& storage) {
    if (ms == 0) return nullptr;
    storage = ms_to_filetime(ms);
    return &storage;
}

// When the entry cannot be opened to set its times, a file whose times
// already are the backed-up ones passes; a folder always does.
Common::Error check_times_on_disk(restore_state& state) {
    const DWORD open_failure = GetLastError();
    FileHandle reader(state.entry_path(), GENERIC_READ, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, FILE_SHARE_READ);
    Common::Error result;
    FILETIME creation;
    FILETIME last_write;
    if (!reader.is_open()) {
        result = state.context.error_with_cause(kRestoreOpenTimes, reader.take_error(), backup_hints::stream);
    } else if (!(GetFileTime(reader.handle.get(), &creation, nullptr, &last_write) &&
                 filetime_to_ms(creation) == state.creation_time &&
                 filetime_to_ms(last_write) == state.last_write_time) &&
               !state.is_folder()) {
        result = state.context.error(kRestoreTimesDiffer, backup_hints::stream);
    }
    SetLastError(open_failure);
    return result;
}

Common::Error restore_times(restore_state& state) {
    if (state.last_write_time == 0 && state.creation_time == 0) return Common::Error();
    FileHandle& entry = state.entry;
    // The data may have made the entry a link: set the times of the entry
    // itself.
    if (!entry.is_open() && !entry.open(state.entry_path(), FILE_WRITE_ATTRIBUTES, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, 0))
        return check_times_on_disk(state);
    FILETIME creation;
    FILETIME last_write;
    if (!SetFileTime(entry.handle.get(), time_or_none(state.creation_time, creation), nullptr,
                     time_or_none(state.last_write_time, last_write)))
        return state.context.error(kRestoreSetTimes, backup_hints::stream);
    return Common::Error();
}

Common::Error restore_attributes(restore_state& state) {
    wow64_redirection_guard guard;
    state.attributes_applied = SetFileAttributesW(state.entry_path(), state.attributes) != FALSE;
    if (state.attributes_applied || state.is_folder()) return Common::Error();
    return last_error_record(kRestoreAttributes, kModuleId, "SetFileAttributesW", Common::AccessDenied);
}

// Passes over the sub-streams before the attributes and reads them.  False
// when the container ended first, with its pending error in `error`.
bool read_attributes(restore_container& container, restore_state& state, Common::Error& error) {
    uint8_t kind = 0;
    for (;;) {
        file_object_ptr<i_file> sub_stream(container.next_sub_stream(&kind));
        if (!sub_stream || container.has_error()) {
            error = container.take_error();
            return false;
        }
        if (kind != backup_sub_stream_kind::attributes) continue;
        uint8_t bytes[4];
        error = read_whole(*sub_stream, bytes, sizeof bytes, state.context);
        std::memcpy(&state.attributes, bytes, sizeof bytes);
        return !error.IsError();
    }
}

// ---------------------------------------------------------------------------
// BackupWrite.

// Asks the progress object after an access denial for the security
// information; false, with the reason in `pending`, when the write is not
// to be tried again.
bool retry_after_denial(const wchar_t* path, BackupContext& context, bool& process_security, Common::Error& pending) {
    const DWORD failure = GetLastError();
    const bool network = failure == ERROR_ACCESS_DENIED && process_security && is_network_path(path);
    SetLastError(failure);
    if (!network) {
        pending = context.error(kWriteFailed, backup_hints::stream);
        return false;
    }
    const uint32_t answer = context.ask();
    SetLastError(failure);
    switch (answer) {
    case backup_answer::stop: pending = cancelled_error(); return false;
    case backup_answer::with_security: return true;
    case backup_answer::without_security: process_security = false; return true;
    default:
        // An answer that is neither must not drop the piece as if written.
        pending = context.error(kWriteUnanswered, backup_hints::stream);
        return false;
    }
}

// False, with the reason in `pending`, when the piece could not be written.
bool write_piece(FileHandle& handle, const wchar_t* path, uint8_t* buffer, uint32_t length, void*& write_context,
                 BackupContext& context, bool& process_security, Common::Error& pending) {
    DWORD written = 0;
    while (!backup_entry().backup_write(handle.handle.get(), buffer, length, &written, FALSE, process_security,
                                        &write_context)) {
        if (!retry_after_denial(path, context, process_security, pending)) return false;
    }
    return true;
}

// Fills the buffer from a sub-stream.  `ended` is set when the sub-stream
// has no more; a read error is returned.
Common::Error read_piece(i_file& source, uint8_t* buffer, uint32_t& got, bool& ended, BackupContext& context,
                         uint32_t read_site) {
    got = read_sub_stream(source, buffer, kBufferSize, &ended);
    if (got < kBufferSize) ended = true;
    if (!source.has_error()) return Common::Error();
    return context.error_with_cause(read_site, source.take_error(), backup_hints::stream);
}

// ---------------------------------------------------------------------------
// Raw import.

struct import_state {
    i_file* source;
    BackupContext* context;
    bool cancelled;
};

DWORD WINAPI import_block(PBYTE data, PVOID state_pointer, PULONG length) {
    auto& state = *static_cast<import_state*>(state_pointer);
    const uint32_t got = read_sub_stream(*state.source, data, *length);
    if (state.source->has_error()) return static_cast<DWORD>(E_FAIL);
    *length = got;
    if (!state.context->account_halves(got)) {
        state.cancelled = true;
        return static_cast<DWORD>(E_FAIL);
    }
    return 0;
}

// A failure of a chunk loop is real unless it is, or was caused by, a
// cancel: the comparator cancels at the first difference.
bool is_real_failure(const Common::Error& error) {
    return error.IsError() && !is_cancel(error) && !is_cancel(error.GetCause());
}

}  // namespace

// ---------------------------------------------------------------------------

Common::Error write_backup_stream(FileHandle& handle, const wchar_t* path, i_file& source, BackupContext& context,
                                  bool process_security) {
    uint8_t buffer[kBufferSize];
    void* write_context = nullptr;
    Common::Error pending;
    backup_record_guard guard;
    for (;;) {
        uint32_t got = 0;
        bool ended = false;
        pending = read_piece(source, buffer, got, ended, context, kWriteRead);
        if (pending.IsError()) break;
        const uint32_t allowed = guard.accept(buffer, got);
        if (!write_piece(handle, path, buffer, allowed, write_context, context, process_security, pending)) break;
        if (guard.refused()) {
            SetLastError(ERROR_INVALID_DATA);
            pending = context.error(kWriteRefused, backup_hints::stream);
            break;
        }
        if (context.progress) {
            if (context.progress->is_cancelled()) {
                pending = cancelled_error();
                break;
            }
            context.total += got;
            context.progress->report(context.total);
        }
        if (ended) {
            // A sub-stream that ends inside a record lost the record's rest.
            if (!guard.complete())
                pending = context.error_with_cause(kWriteCutShort,
                                                   Common::Error(kWriteCutShort, kModuleId, Common::EndOfFile),
                                                   backup_hints::stream);
            break;
        }
    }
    if (write_context) {
        DWORD written = 0;
        const bool released = backup_entry().backup_write(handle.handle.get(), buffer, 0, &written, TRUE, FALSE,
                                                          &write_context) != FALSE;
        if (!released && (!pending.IsError() || is_cancel(pending)))
            pending = context.error(kWriteRelease, backup_hints::stream);
    }
    return pending;
}

Common::Error import_raw_encrypted(const wchar_t* path, bool folder, i_file& source, BackupContext& context) {
    NTFSEncryptedFile raw(path, CREATE_FOR_IMPORT | (folder ? CREATE_FOR_DIR : 0));
    if (!raw.context) return context.error_with_cause(kRawImport, raw.take_error(), backup_hints::encrypted_raw);
    import_state state{&source, &context, false};
    const DWORD result = backup_entry().write_encrypted_file_raw(import_block, &state, raw.context);
    if (result == ERROR_SUCCESS) return context.account(0) ? Common::Error() : cancelled_error();
    if (source.has_error())
        return context.error_with_cause(kRawImport, source.take_error(), backup_hints::encrypted_raw);
    if (state.cancelled) return cancelled_error();
    SetLastError(result);
    return context.error(kRawImport, backup_hints::encrypted_raw);
}

Common::Error import_plain_data(FileHandle& handle, i_file& source, BackupContext& context) {
    uint8_t buffer[kBufferSize];
    for (;;) {
        uint32_t got = 0;
        bool ended = false;
        const Common::Error error = read_piece(source, buffer, got, ended, context, kPlainImportRead);
        if (error.IsError()) return error;
        DWORD written = 0;
        if (!WriteFile(handle.handle.get(), buffer, got, &written, nullptr))
            return context.error(kPlainImportWrite, backup_hints::stream);
        if (written != got) {
            SetLastError(ERROR_DISK_FULL);
            return context.error(kPlainImportWrite, backup_hints::stream);
        }
        if (context.progress) {
            if (context.progress->is_cancelled()) return cancelled_error();
            context.total += got;
            context.progress->report(context.total);
        }
        if (ended) return Common::Error();
    }
}

Common::Error set_compression(FileHandle& handle, bool compressed) {
    USHORT format = compressed ? COMPRESSION_FORMAT_DEFAULT : COMPRESSION_FORMAT_NONE;
    DWORD returned = 0;
    if (nt_entry().device_io_control(handle.handle.get(), FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0,
                                     &returned, nullptr))
        return Common::Error();
    switch (GetLastError()) {
    // Volumes that know no compression.
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case RPC_S_UNKNOWN_IF: return Common::Error();
    default: return last_error_record(kCompression, kModuleId, "FSCTL_SET_COMPRESSION", Common::RestoreFailed);
    }
}

// ---------------------------------------------------------------------------
// Comparison with the entry on disk.

uint32_t BackupStreamsComparator::take_source_bytes(uint8_t* into, uint32_t length) {
    const uint32_t replayed = static_cast<uint32_t>(std::min<size_t>(length, replay_.size() - replay_at_));
    if (replayed > 0) std::memcpy(into, replay_.data() + replay_at_, replayed);
    replay_at_ += replayed;
    const uint32_t got = replayed < length ? read_sub_stream(*source, into + replayed, length - replayed) : 0;
    return replayed + got;
}

void BackupStreamsComparator::put_chunk(raw_data* chunk) {
    const uint32_t length = chunk->length;
    if (length == 0) {
        delete chunk;
        return;
    }
    if (!cache || cache->capacity < length) {
        delete cache;
        cache = get_chunk(static_cast<int32_t>(std::min<uint32_t>(length, 0x7FFFFFFF)));
    }
    ++chunks_received;
    const uint32_t got = cache ? take_source_bytes(cache->data(), length) : 0;
    // What the first chunk took is kept for a second pass (restart).
    if (chunks_received == 1 && cache) first_taken_.assign(cache->data(), cache->data() + got);
    const bool same =
        cache && source->is_ok() && got == length && std::memcmp(cache->data(), chunk->data(), length) == 0;
    if (!same) {
        equal = false;
        store_error(kCompareDiffers, kModuleId, Common::Cancelled);
    }
    delete chunk;
}

bool BackupStreamsComparator::source_exhausted() {
    uint8_t byte;
    return take_source_bytes(&byte, 1) == 0 && source->is_ok();
}

void BackupStreamsComparator::restart() {
    equal = true;
    chunks_received = 0;
    clear_error();
    replay_.swap(first_taken_);
    first_taken_.clear();
    replay_at_ = 0;
}

Common::Error read_backup_chunks(HANDLE handle, file_backup_stream& sink, BackupContext& context,
                                 bool process_security) {
    void* read_context = nullptr;
    Common::Error result;
    bool previous_full = false;
    for (;;) {
        file_backup_stream::raw_data* chunk = sink.get_chunk(-1);
        if (!chunk) {
            result = Common::Error(kChunksRead, kModuleId, Common::OutOfMemory);
            break;
        }
        DWORD read = 0;
        if (!backup_entry().backup_read(handle, chunk->data(), chunk->length, &read, FALSE, process_security,
                                        &read_context)) {
            const DWORD failure = GetLastError();
            const bool ended = read == 0 && (failure == 0 || (failure == ERROR_NOT_SUPPORTED && previous_full));
            const bool fatal = (failure != 0 && failure != ERROR_NOT_SUPPORTED) ||
                               (failure == ERROR_NOT_SUPPORTED && read == 0 && !previous_full);
            if (ended || fatal) {
                if (fatal) result = context.error(kChunksRead, backup_hints::stream);
                delete chunk;
                break;
            }
        }
        if (context.cancelled()) {
            delete chunk;
            result = cancelled_error();
            break;
        }
        if (context.progress) {
            context.total += read;
            context.progress->report(context.total);
        }
        const bool full = read == chunk->capacity;
        chunk->length = read;
        sink.put_chunk(chunk);
        if (sink.has_error()) {
            result = context.error_with_cause(kChunksSink, sink.take_error(), backup_hints::stream);
            break;
        }
        if (!full) break;
        previous_full = true;
    }
    // The context is released on every path; only a clean end reports a
    // failed release.
    if (read_context && !release_read_context(read_context) && !result.IsError())
        result = context.error(kChunksRelease, backup_hints::stream);
    return result;
}

bool compare_with_disk(i_file& source, const wchar_t* path) {
    FileHandle entry(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                     FILE_SHARE_READ);
    if (!entry.is_open()) return false;
    BackupStreamsComparator comparator(&source);
    BackupContext context(nullptr, path, BackupContext::backing_up);
    if (is_real_failure(read_backup_chunks(entry.handle.get(), comparator, context, true))) return false;
    // A source longer than the entry's stream is not the same data.
    if (comparator.equal) return comparator.source_exhausted();
    if (comparator.chunks_received != 1) return false;
    // The only chunk differed: the backup may have been made without the
    // security information.  The second pass compares the source from its
    // start again, replaying what the first pass took from it.
    comparator.restart();
    if (is_real_failure(read_backup_chunks(entry.handle.get(), comparator, context, false))) return false;
    return comparator.equal && comparator.source_exhausted();
}

namespace {

Common::Error run_restore(restore_container& container, restore_state& state) {
    Common::Error error = make_writable(state);
    if (error.IsError()) return error;
    if (!read_attributes(container, state, error)) return error;
    if (state.is_folder()) {
        error = prepare_folder(state);
        if (error.IsError()) return error;
    }
    for (;;) {
        uint8_t kind = 0;
        file_object_ptr<i_file> sub_stream(container.next_sub_stream(&kind));
        if (!sub_stream) break;
        error = restore_sub_stream(state, kind, *sub_stream);
        if (error.IsError()) return error;
    }
    if (container.has_error() && container.last_error.Code() != Common::EndOfFile) return container.take_error();
    error = restore_attributes(state);
    if (error.IsError()) return error;
    return restore_times(state);
}

}  // namespace

Common::Error restore_item(const wchar_t* path, const backup_parameters& parameters) {
    enable_restore_privilege();
    restore_container* container = parameters.container.restore;
    if (!container || !path)
        return make_path_hints_error(kNoContainer, kModuleId, Common::RestoreFailed, path, backup_hints::stream);
    try {
        restore_state state(path, parameters);
        Common::Error error;
        try {
            error = run_restore(*container, state);
        } catch (const std::bad_alloc&) {
            error = Common::Error(kOutOfMemory, kModuleId, Common::OutOfMemory);
        }
        finish_restore(state);
        return error;
    } catch (const std::bad_alloc&) {
        return Common::Error(kOutOfMemory, kModuleId, Common::OutOfMemory);
    }
}
