// The backup of one entry into the caller's container: attributes, the
// filtered BackupRead stream, the encrypted data and the times, each as a
// sub-stream of its own.
#include "fs/backup/backup_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "fs/backup/backup_stream_support.h"
#include "fs/interfaces/fs_errors.h"
#include "fs/win32/nt_native.h"
#include "fs/win32/win32_path.h"

using namespace backup_sites;

namespace {

using sink_ptr = file_object_ptr<file_backup_stream>;

// Keeps cause as the cause of a new error at the given site, so the sink's or stream's own error
// travels under the copy's read, seek or write code.
Common::Error wrapped(uint32_t location_id, uint32_t module_id, uint32_t code, const Common::Error& cause) {
    Common::Error error(location_id, module_id, code);
    error.SetCause(cause);
    return error;
}

Common::Error cancelled_error(uint32_t location_id, uint32_t module_id) {
    return Common::Error(location_id, module_id, Common::Cancelled);
}

Common::Error no_chunk_error(uint32_t location_id, uint32_t module_id) {
    return Common::Error(location_id, module_id, Common::OutOfMemory);
}

// The sink for one sub-stream, or null with the reason in `error`: the
// container's own error, or a backup failure when it gave neither.
sink_ptr open_sink(backup_container& container, uint32_t kind, const BackupContext& context, Common::Error& error) {
    // The container may report an error and still give a sink; that sink is dropped so that only
    // the container's error is returned.
    sink_ptr sink(container.open_sub_stream(kind));
    if (container.has_error()) {
        sink.reset();
        error = container.take_error();
    } else if (!sink) {
        error = make_path_hints_error(kSubStreamMissing, kModuleId, Common::BackupFailed, context.path,
                                      backup_hints::stream);
    }
    return sink;
}

// A whole sub-stream of `size` bytes in one chunk: attributes and times.
Common::Error write_small_sub_stream(backup_container& container, uint32_t kind, const void* data, uint32_t size,
                                     BackupContext& context) {
    Common::Error error;
    sink_ptr sink = open_sink(container, kind, context, error);
    if (!sink) return error;
    // The whole payload goes as one chunk of exactly size bytes; once put_chunk has it, the chunk
    // is not deleted here.
    file_backup_stream::raw_data* chunk = make_chunk(*sink, size, data);
    if (!chunk) return no_chunk_error(kChunkMissing, kModuleId);
    sink->put_chunk(chunk);
    if (sink->has_error()) return sink->take_error();
    // The bytes count towards the progress only after the sink accepted them; a refusal from
    // account is reported as a cancellation.
    if (!context.account(size)) return cancelled_error(kCancelled, kModuleId);
    return Common::Error();
}

// ---------------------------------------------------------------------------
// The stream copy.

// Reads and discards `count` bytes through a small buffer, so that a large
// name size costs no large allocation.
void skip_by_reading(i_file& stream, uint64_t count) {
    uint8_t scratch[512];
    // Stops early when the stream fails; the caller then finds the error on the stream, so count
    // need not reach zero.
    while (count > 0 && stream.is_ok()) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(count, sizeof scratch));
        stream.read_exact(scratch, piece);
        count -= piece;
    }
}

Common::Error skip_record(NTBackupStream& stream, const backup_record::header& record, uint64_t record_start) {
    const bool sparse = record.id == backup_record::sparse_block;
    // For a sparse block the stored offset at the start of its data is read along with the name,
    // so only the remainder of size is sought over. For a plain record at 100 with name_size 8 and
    // size 50, prefix is 8, rest is 50, and the seek must land at 100 + header_size + 58.
    const uint64_t prefix = record.name_size + (sparse ? backup_record::sparse_offset_size : 0);
    skip_by_reading(stream, prefix);
    if (stream.has_error()) return wrapped(kCopySkipRead, kCopyModuleId, Common::ReadError, stream.take_error());
    const int64_t rest = record.size - (sparse ? backup_record::sparse_offset_size : 0);
    // A sparse block that holds only its offset leaves nothing to seek over.
    if (rest == 0) return Common::Error();
    const int64_t position = stream.seek_from_current(rest);
    if (stream.has_error()) return wrapped(kCopySkipSeek, kCopyModuleId, Common::SeekError, stream.take_error());
    const uint64_t expected = record_start + backup_record::header_size + prefix + static_cast<uint64_t>(rest);
    // A seek that lands anywhere but the record's end is reported as a seek error, so the next
    // header is never read from a wrong place.
    if (static_cast<uint64_t>(position) != expected)
        return Common::Error(kCopySkipMisplaced, kCopyModuleId, Common::SeekError);
    return Common::Error();
}

// Hands a chunk to the sink; a sink failure is a write error.
Common::Error deliver(file_backup_stream& sink, file_backup_stream::raw_data* chunk, BackupContext* context) {
    // Taken before put_chunk, after which the chunk is not read here again.
    const uint64_t length = chunk->length;
    sink.put_chunk(chunk);
    if (sink.has_error()) return wrapped(kCopyWrite, kCopyModuleId, Common::WriteError, sink.take_error());
    // Without a context nothing is counted and nothing can cancel.
    if (context && !context->account(length)) return cancelled_error(kCopyCancelled, kCopyModuleId);
    return Common::Error();
}

// The header as a chunk of its own, then name and data in default chunks.
Common::Error keep_record(file_backup_stream& sink, NTBackupStream& stream, const uint8_t* header_bytes,
                          const backup_record::header& record, BackupContext* context) {
    file_backup_stream::raw_data* header = make_chunk(sink, backup_record::header_size, header_bytes);
    if (!header) return no_chunk_error(kCopyNoChunk, kCopyModuleId);
    Common::Error error = deliver(sink, header, context);
    if (error.IsError()) return error;
    // size and name_size together cover the name and the data, a sparse block's offset included,
    // which follow the header in the stream.
    uint64_t remaining = static_cast<uint64_t>(record.size) + record.name_size;
    while (remaining > 0) {
        // -1 asks for a chunk of the sink's default size; the piece is cut to what remains of the
        // record.
        file_backup_stream::raw_data* chunk = sink.get_chunk(-1);
        // An empty chunk would never make progress.
        if (!chunk || chunk->length == 0) {
            delete chunk;
            return no_chunk_error(kCopyNoChunk, kCopyModuleId);
        }
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(remaining, chunk->length));
        stream.read_exact(chunk->data(), piece);
        if (stream.has_error()) {
            delete chunk;
            return wrapped(kCopyDataRead, kCopyModuleId, Common::ReadError, stream.take_error());
        }
        // Set to the bytes read, which are fewer than the chunk holds on the record's last piece.
        chunk->length = piece;
        error = deliver(sink, chunk, context);
        if (error.IsError()) return error;
        remaining -= piece;
    }
    return Common::Error();
}

// ---------------------------------------------------------------------------
// Encrypted entries.

struct export_state {
    file_backup_stream* sink;
    BackupContext* context;
    bool cancelled;
    bool out_of_memory;
};

// Called back by the raw export for each block; any nonzero return ends the export, and the flags
// in state record whether memory or cancellation was the cause. The block is handed to the sink
// before cancellation is checked, and the total is counted and reported only when the context has
// a progress object.
DWORD WINAPI export_block(PBYTE data, PVOID state_pointer, ULONG length) {
    auto& state = *static_cast<export_state*>(state_pointer);
    file_backup_stream::raw_data* chunk = make_chunk(*state.sink, length, data);
    if (!chunk) {
        state.out_of_memory = true;
        return static_cast<DWORD>(E_FAIL);
    }
    state.sink->put_chunk(chunk);
    backup_progress* progress = state.context->progress;
    if (progress) {
        if (progress->is_cancelled()) {
            state.cancelled = true;
            return static_cast<DWORD>(E_FAIL);
        }
        state.context->total += length;
        progress->report(state.context->total);
    }
    // A sink failure also stops the export; export_encrypted_raw then finds it on the sink.
    return state.sink->has_error() ? static_cast<DWORD>(E_FAIL) : 0;
}

Common::Error back_up_encrypted(const wchar_t* path, DWORD attributes, uint32_t flags, backup_container& container,
                                BackupContext& context) {
    const bool encrypted = (attributes & FILE_ATTRIBUTE_ENCRYPTED) != 0;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    Common::Error error;
    // Encrypted entries, folders included, go out raw when that export is available and
    // plain_encrypted is not set; otherwise only an encrypted file's decrypted contents are
    // copied, through an ordinary read handle.
    if (encrypted && encrypted_raw_available() && !(flags & backup_flags::plain_encrypted)) {
        sink_ptr sink = open_sink(container, backup_sub_stream_kind::encrypted_raw, context, error);
        return sink ? export_encrypted_raw(path, folder, *sink, context) : error;
    }
    // An unencrypted entry, or an encrypted folder without raw export, adds no sub-stream here.
    if (!encrypted || folder) return Common::Error();
    FileHandle plain(path, GENERIC_READ, OPEN_EXISTING, 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!plain.is_open()) return plain.take_error();
    sink_ptr sink = open_sink(container, backup_sub_stream_kind::plain_data, context, error);
    return sink ? export_plain_data(plain.handle.get(), *sink, context) : error;
}

// Steps of the entry's handle: the BackupRead stream, then its times.
Common::Error back_up_stream_and_times(const std::wstring& path, uint32_t flags, backup_container& container,
                                       BackupContext& context, FILETIME& creation, FILETIME& last_write) {
    // Backup semantics let a folder be opened, and the reparse-point flag opens a link itself
    // rather than its target.
    FileHandle entry(path.c_str(), GENERIC_READ, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!entry.is_open()) return entry.take_error();
    Common::Error error;
    sink_ptr sink = open_sink(container, backup_sub_stream_kind::backup_data, context, error);
    if (!sink) return error;
    {
        // The stream is destroyed at the end of this block, before the times are read through the
        // same handle; only the skip_data and data_only bits reach the copy as its filter.
        NTBackupStream stream(entry.handle.get(), !(flags & backup_flags::no_security), &context);
        error =
            copy_backup_stream(*sink, stream, flags & (backup_flags::skip_data | backup_flags::data_only), &context);
        if (error.IsError()) return error;
    }
    if (!GetFileTime(entry.handle.get(), &creation, nullptr, &last_write))
        return context.error(kFileTimes, backup_hints::stream);
    return Common::Error();
}

// Writes the value in the host's byte order; memcpy allows any alignment of at.
void put_i64(uint8_t* at, int64_t value) { std::memcpy(at, &value, sizeof value); }

}  // namespace

Common::Error copy_backup_stream(file_backup_stream& sink, NTBackupStream& stream, uint32_t filter,
                                 BackupContext* context) {
    const bool drop_data = (filter & backup_flags::skip_data) != 0;
    const bool drop_other = (filter & backup_flags::data_only) != 0;
    // A sparse block goes with the record before it; one at the very start
    // goes as the other records do.
    bool dropped_previous = drop_other;
    for (;;) {
        const uint64_t record_start = stream.position;
        uint8_t header_bytes[backup_record::header_size];
        // A read may end before the header does without the stream ending.
        const uint32_t got = stream.read_full(header_bytes, sizeof header_bytes);
        if (stream.has_error())
            return wrapped(kCopyHeaderRead, kCopyModuleId, Common::ReadError, stream.take_error());
        // No bytes at all mark the stream's end between records, its only clean end; a partial
        // header is an error.
        if (got == 0) return Common::Error();
        if (got < sizeof header_bytes) return Common::Error(kCopyHeaderShort, kCopyModuleId, Common::ReadError);
        const backup_record::header record = backup_record::parse(header_bytes);
        const bool sparse = record.id == backup_record::sparse_block;
        // A negative size, or a sparse block too small to hold its offset, would make the rest in
        // skip_record negative.
        if (record.size < 0 || (sparse && record.size < static_cast<int64_t>(backup_record::sparse_offset_size)))
            return Common::Error(kCopyBadRecord, kCopyModuleId, Common::ReadError);
        // A data record follows skip_data and every other record follows data_only, while a sparse
        // block takes the decision of the record just before it. With skip_data set, a data record
        // and the sparse blocks after it are skipped; with data_only set, they are kept and a
        // security record is skipped.
        bool drop = drop_other;
        if (record.id == backup_record::data) drop = drop_data;
        if (sparse) drop = dropped_previous;
        dropped_previous = drop;
        // Both paths consume the whole record on success, so the next pass starts at the following
        // header.
        const Common::Error error = drop ? skip_record(stream, record, record_start)
                                         : keep_record(sink, stream, header_bytes, record, context);
        if (error.IsError()) return error;
    }
}

Common::Error export_encrypted_raw(const wchar_t* path, bool folder, file_backup_stream& sink,
                                   BackupContext& context) {
    NTFSEncryptedFile raw(path, folder ? CREATE_FOR_DIR : 0);
    // A failed open leaves raw.context null, and its error becomes the cause of the export error.
    if (!raw.context) return context.error_with_cause(kRawExport, raw.take_error(), backup_hints::encrypted_raw);
    export_state state{&sink, &context, false, false};
    const DWORD result = backup_entry().read_encrypted_file_raw(export_block, &state, raw.context);
    // On failure the sink's error comes first, then the reasons export_block recorded; only when
    // none applies is the returned code set as the last error for context.error.
    if (result == ERROR_SUCCESS) return Common::Error();
    if (sink.has_error()) return context.error_with_cause(kRawExport, sink.take_error(), backup_hints::encrypted_raw);
    if (state.cancelled) return cancelled_error(kCancelled, kModuleId);
    if (state.out_of_memory) return no_chunk_error(kChunkMissing, kModuleId);
    SetLastError(result);
    return context.error(kRawExport, backup_hints::encrypted_raw);
}

Common::Error export_plain_data(HANDLE handle, file_backup_stream& sink, BackupContext& context) {
    for (;;) {
        // Cancellation is checked and progress reported before each chunk, so a cancel takes
        // effect before the next read.
        if (context.progress) {
            if (context.progress->is_cancelled()) return cancelled_error(kCancelled, kModuleId);
            context.progress->report(context.total);
        }
        file_backup_stream::raw_data* chunk = sink.get_chunk(file_backup_stream::default_chunk_size);
        if (!chunk) return no_chunk_error(kChunkMissing, kModuleId);
        DWORD read = 0;
        // The read fills up to the chunk's capacity; a chunk not passed to the sink is deleted
        // here.
        if (!ReadFile(handle, chunk->data(), chunk->capacity, &read, nullptr)) {
            delete chunk;
            return context.error(kPlainRead, backup_hints::stream);
        }
        // A read of zero bytes marks the end of the file; the final account(0) may still turn a
        // finished copy into a cancellation.
        if (read == 0) {
            delete chunk;
            return context.account(0) ? Common::Error() : cancelled_error(kCancelled, kModuleId);
        }
        chunk->length = read;
        if (!context.account_halves(read)) {
            delete chunk;
            return cancelled_error(kCancelled, kModuleId);
        }
        sink.put_chunk(chunk);
        if (sink.has_error()) return context.error_with_cause(kPlainSink, sink.take_error(), backup_hints::stream);
    }
}

namespace {

Common::Error run_backup(const wchar_t* path, const backup_parameters& parameters, backup_container* container) {
    const uint32_t flags = parameters.flags;
    std::wstring entry_path(path);
    if (!entry_path.empty() && entry_path.back() == L':') entry_path += L'\\';

    DWORD attributes;
    {
        wow64_redirection_guard guard;
        attributes = GetFileAttributesW(entry_path.c_str());
    }
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return last_error_record_with_path(kAttributesRead, kModuleId, "GetFileAttributesW", entry_path,
                                           Common::FileNotFound);
    const bool data_only = (flags & backup_flags::data_only) != 0;
    // With data_only, folders and encrypted entries give nothing and succeed, and no entry gets
    // attributes, encrypted data or times.
    if (data_only && (attributes & (FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_DIRECTORY))) return Common::Error();

    BackupContext context(parameters.progress, entry_path.c_str(), BackupContext::backing_up);
    Common::Error error;
    if (!data_only) {
        // The attributes go out first, as a four-byte value in host order.
        const uint32_t little_endian = attributes;
        error = write_small_sub_stream(*container, backup_sub_stream_kind::attributes, &little_endian,
                                       sizeof little_endian, context);
        if (error.IsError()) return error;
    }
    FILETIME creation{};
    FILETIME last_write{};
    error = back_up_stream_and_times(entry_path, flags, *container, context, creation, last_write);
    if (error.IsError() || data_only) return error;
    error = back_up_encrypted(entry_path.c_str(), attributes, flags, *container, context);
    if (error.IsError()) return error;

    // Sixteen bytes, last write then creation time, each converted by filetime_to_ms, form the
    // last sub-stream.
    uint8_t times[16];
    put_i64(times, filetime_to_ms(last_write));
    put_i64(times + 8, filetime_to_ms(creation));
    return write_small_sub_stream(*container, backup_sub_stream_kind::times, times, sizeof times, context);
}

}  // namespace

Common::Error backup_item(const wchar_t* path, const backup_parameters& parameters) {
    enable_backup_privilege();
    backup_container* container = parameters.container.backup;
    // A null container or path fails before any file is touched.
    if (!container || !path)
        return make_path_hints_error(kNoContainer, kModuleId, Common::BackupFailed, path, backup_hints::stream);
    // Only std::bad_alloc is caught, from the path copy or any allocation in the steps, and
    // becomes an out-of-memory error; other exceptions pass to the caller.
    try {
        return run_backup(path, parameters, container);
    } catch (const std::bad_alloc&) {
        return Common::Error(kOutOfMemory, kModuleId, Common::OutOfMemory);
    }
}
