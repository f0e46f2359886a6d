/*
 * Builds the error records that the file-system code stores when a system call fails, and the read
 * operations that answer their fields. A record is one allocation: the common header, then the
 * kind's own data, with every text found by a byte offset in which 0 means the text is absent. The
 * "function" kind keeps only the failed call's name, at textOffset. The "function,filename" kind
 * keeps two offsets after the header, then the wide message (at textOffset), the narrow call name
 * and the wide path. The last_error helpers read GetLastError, map it with map_system_error, and
 * attach the raw Win32 error as the cause.
 */
#include "fs/interfaces/fs_errors.h"

#include <cstring>
#include <cwchar>

#include "platform/win32.h"

namespace {

using Common::ErrorRecord;
using Common::ErrorRecordHeaderSize;

// The message of every record made by last_error_record_with_path.
const wchar_t file_io_message[] = L"File I/O error";

// The "function,filename" kind keeps two offsets behind the header.
struct filename_offsets {
    // Byte offset of the narrow call name from the record's start; 0 when there is none.
    uint32_t label;
    // Byte offset of the wide path from the record's start; 0 when there is none.
    uint32_t file_name;
};
// The message starts here, just behind the two offsets.
constexpr uint32_t filename_data_start = ErrorRecordHeaderSize + sizeof(filename_offsets);

const unsigned char* bytes_of(const ErrorRecord* record) { return reinterpret_cast<const unsigned char*>(record); }

unsigned char* bytes_of(ErrorRecord* record) { return reinterpret_cast<unsigned char*>(record); }

// The offsets sit right behind the header with no promised alignment, so memcpy reads them instead
// of a cast.
filename_offsets offsets_of(const ErrorRecord* record) {
    filename_offsets offsets;
    std::memcpy(&offsets, bytes_of(record) + ErrorRecordHeaderSize, sizeof offsets);
    return offsets;
}

bool is_field(const char* name, const char* field) { return name && std::strcmp(name, field) == 0; }

// Offset 0 means the text was not stored, and answers null.
const char* narrow_at(const ErrorRecord* record, uint32_t offset) {
    return offset ? reinterpret_cast<const char*>(bytes_of(record) + offset) : nullptr;
}

const char* function_label(const ErrorRecord* record, const char* name) {
    // In this kind textOffset holds the call name itself, since the kind has no message.
    return is_field(name, "function") ? narrow_at(record, record->textOffset) : nullptr;
}

const char* function_names(const ErrorRecord*) { return "function"; }

const char* filename_label(const ErrorRecord* record, const char* name) {
    // Here textOffset holds the message, so the call name is found through the stored offsets
    // instead.
    return is_field(name, "function") ? narrow_at(record, offsets_of(record).label) : nullptr;
}

const wchar_t* filename_path(const ErrorRecord* record, const char* name) {
    const uint32_t offset = offsets_of(record).file_name;
    if (!is_field(name, "filename") || offset == 0) return nullptr;
    return reinterpret_cast<const wchar_t*>(bytes_of(record) + offset);
}

const char* filename_names(const ErrorRecord*) { return "function,filename"; }

// Counts the terminator. A null text takes 0 bytes and is later stored as offset 0; an empty
// string takes 1 byte and is stored.
uint32_t narrow_bytes(const char* text) { return text ? static_cast<uint32_t>(std::strlen(text) + 1) : 0; }

uint32_t wide_bytes(const wchar_t* text) {
    return text ? static_cast<uint32_t>((std::wcslen(text) + 1) * sizeof(wchar_t)) : 0;
}

// Copies `bytes` of text at `offset`; answers the offset, or 0 for no text.
uint32_t place(ErrorRecord* record, uint32_t offset, const void* text, uint32_t bytes) {
    if (bytes == 0) return 0;
    std::memcpy(bytes_of(record) + offset, text, bytes);
    return offset;
}

}  // namespace

const Common::ErrorRecordOps function_error_record_ops = {
    Common::FreeErrorRecord, Common::CloneErrorRecord, Common::NoErrorText, Common::NoIntField,
    function_label,          Common::NoWideField,      function_names,
};

const Common::ErrorRecordOps function_filename_error_record_ops = {
    Common::FreeErrorRecord, Common::CloneErrorRecord, Common::WideErrorText, Common::NoIntField, filename_label,
    filename_path,           filename_names,
};

Common::Error make_function_error(uint32_t location_id, uint32_t module_id, uint32_t code, const char* label) {
    if (code == 0) return Common::Error();
    const uint32_t label_bytes = narrow_bytes(label);
    ErrorRecord* record = Common::AllocateErrorRecord(ErrorRecordHeaderSize + label_bytes, location_id, module_id,
                                                      code, function_error_record_ops);
    // When the allocation answers the out-of-memory record, no text is written and that record is
    // returned as the error.
    if (!Common::IsOutOfMemoryRecord(record))
        record->textOffset = place(record, ErrorRecordHeaderSize, label, label_bytes);
    return Common::Error(record);
}

Common::Error make_function_filename_error(uint32_t location_id, uint32_t module_id, uint32_t code,
                                           const wchar_t* message, const char* label, const wchar_t* file_name) {
    if (code == 0) return Common::Error();
    const uint32_t message_bytes = wide_bytes(message);
    const uint32_t label_bytes = narrow_bytes(label);
    const uint32_t file_name_bytes = wide_bytes(file_name);
    // Layout example with 2-byte wchar_t: the message "File I/O error" takes 15 units, so 30
    // bytes, and the call name starts 30 bytes after filename_data_start.
    const uint32_t label_at = filename_data_start + message_bytes;
    // The wide file name starts at an even offset, so its units are aligned.
    const uint32_t file_name_at = (label_at + label_bytes + 1) & ~1u;
    ErrorRecord* record = Common::AllocateErrorRecord(file_name_at + file_name_bytes, location_id, module_id, code,
                                                      function_filename_error_record_ops);
    if (Common::IsOutOfMemoryRecord(record)) return Common::Error(record);
    record->textOffset = place(record, filename_data_start, message, message_bytes);
    // Zeroes the single padding byte between the call name and the path when rounding added one,
    // and nothing otherwise. Example: a call name "SetFileSecurityW" of 17 bytes that ends at an
    // odd offset moves the path one byte on, and that byte is cleared.
    std::memset(bytes_of(record) + label_at + label_bytes, 0, file_name_at - label_at - label_bytes);
    filename_offsets offsets{};
    offsets.label = place(record, label_at, label, label_bytes);
    offsets.file_name = place(record, file_name_at, file_name, file_name_bytes);
    // The offsets are written last, once each place call has answered either its offset or 0.
    std::memcpy(bytes_of(record) + ErrorRecordHeaderSize, &offsets, sizeof offsets);
    return Common::Error(record);
}

Common::Error last_error_record(uint32_t location_id, uint32_t module_id, const char* label, uint32_t default_code) {
    // Read first, before any other call can replace the thread's error.
    const DWORD system_error = GetLastError();
    Common::Error error =
        make_function_error(location_id, module_id, map_system_error(system_error, default_code), label);
    error.SetWin32Cause(static_cast<int32_t>(system_error));
    return error;
}

Common::Error last_error_record_with_path(uint32_t location_id, uint32_t module_id, const char* label,
                                          const std::wstring& path, uint32_t default_code) {
    const DWORD system_error = GetLastError();
    Common::Error error = make_function_filename_error(
        location_id, module_id, map_system_error(system_error, default_code), file_io_message, label, path.c_str());
    error.SetWin32Cause(static_cast<int32_t>(system_error));
    return error;
}

// Several Win32 errors share one code: a sharing violation answers AccessDenied, like access
// denied; both disk-full errors answer DiskFull; ERROR_NO_MORE_FILES and ERROR_HANDLE_EOF answer
// EndOfFile. Any error not listed, such as ERROR_PATH_NOT_FOUND, answers default_code.
uint32_t map_system_error(uint32_t win32_error, uint32_t default_code) {
    switch (win32_error) {
    case ERROR_FILE_NOT_FOUND: return Common::FileNotFound;
    case ERROR_ACCESS_DENIED: return Common::AccessDenied;
    case ERROR_NOT_ENOUGH_MEMORY: return Common::OutOfMemory;
    case ERROR_NO_MORE_FILES: return Common::EndOfFile;
    case ERROR_WRITE_PROTECT: return Common::ReadOnly;
    case ERROR_NOT_READY: return Common::DriveNotReady;
    case ERROR_SHARING_VIOLATION: return Common::AccessDenied;
    case ERROR_LOCK_VIOLATION: return Common::LockFailed;
    case ERROR_HANDLE_EOF: return Common::EndOfFile;
    case ERROR_HANDLE_DISK_FULL: return Common::DiskFull;
    case ERROR_DISK_FULL: return Common::DiskFull;
    case ERROR_ALREADY_EXISTS: return Common::AlreadyExists;
    case ERROR_UNRECOGNIZED_VOLUME: return Common::NotSupported;
    case ERROR_SESSION_CREDENTIAL_CONFLICT: return Common::AlreadyExists;
    case ERROR_CANCELLED: return Common::Cancelled;
    default: return default_code;
    }
}
