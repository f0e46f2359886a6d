// The 9x folder's file I/O error records.
#include "fs/win9x/win9x_dir.h"

#include <cstring>

#include "fs/interfaces/fs_errors.h"
#include "fs/win9x/win9x_dir_sites.h"

using namespace win9x_sites;

namespace {

using Common::ErrorRecord;
using Common::ErrorRecordHeaderSize;

// The 9x file I/O error record: two offsets behind the header, then the
// label and the file name, each with its 0.
struct ansi_file_offsets {
    // Byte offsets from the record's start; 0 means the text is absent.
    uint32_t label;
    uint32_t file_name;
};
// Texts follow the header and the offsets. E.g. the label "FindNextFileA", 14 bytes with its 0,
// sits at this offset, and the file name sits 14 bytes further on.
constexpr uint32_t kAnsiFileDataStart = ErrorRecordHeaderSize + sizeof(ansi_file_offsets);

ansi_file_offsets offsets_of(const ErrorRecord* record) {
    ansi_file_offsets offsets;
    // Copied with memcpy, so the offsets are read whatever the alignment of the bytes behind the
    // header.
    std::memcpy(&offsets, reinterpret_cast<const unsigned char*>(record) + ErrorRecordHeaderSize, sizeof offsets);
    return offsets;
}

const char* narrow_at(const ErrorRecord* record, uint32_t offset) {
    // Offset 0 cannot point at text, since texts begin at kAnsiFileDataStart, so it stands for
    // none.
    return offset ? reinterpret_cast<const char*>(record) + offset : nullptr;
}

const char* ansi_file_field(const ErrorRecord* record, const char* name) {
    if (!name) return nullptr;
    if (std::strcmp(name, "function") == 0) return narrow_at(record, offsets_of(record).label);
    if (std::strcmp(name, "filename") == 0) return narrow_at(record, offsets_of(record).file_name);
    return nullptr;
}

// The two names that ansi_file_field answers, in one list.
const char* ansi_file_names(const ErrorRecord*) { return "function,filename"; }

// A null text counts 0 bytes, so place writes nothing and its offset stays 0.
uint32_t narrow_bytes(const char* text) { return text ? static_cast<uint32_t>(std::strlen(text) + 1) : 0; }

uint32_t place(ErrorRecord* record, uint32_t offset, const char* text, uint32_t bytes) {
    if (bytes == 0) return 0;
    std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, text, bytes);
    return offset;
}

}  // namespace

// Only the narrow field lookups and their name list are this record's own; the other slots use the
// common handlers.
const Common::ErrorRecordOps win9x_file_error_record_ops = {
    Common::FreeErrorRecord, Common::CloneErrorRecord, Common::NoErrorText, Common::NoIntField,
    ansi_file_field,         Common::NoWideField,      ansi_file_names,
};

Common::Error make_win9x_file_error(uint32_t location_id, uint32_t module_id, uint32_t code, const char* label,
                                    const char* file_name) {
    // Code 0 means no error, so no record is built.
    if (code == 0) return Common::Error();
    const uint32_t label_bytes = narrow_bytes(label);
    const uint32_t file_name_bytes = narrow_bytes(file_name);
    ErrorRecord* record = Common::AllocateErrorRecord(kAnsiFileDataStart + label_bytes + file_name_bytes, location_id,
                                                      module_id, code, win9x_file_error_record_ops);
    // An out-of-memory record is returned as it is, with no texts written into it.
    if (Common::IsOutOfMemoryRecord(record)) return Common::Error(record);
    ansi_file_offsets offsets{};
    offsets.label = place(record, kAnsiFileDataStart, label, label_bytes);
    offsets.file_name = place(record, kAnsiFileDataStart + label_bytes, file_name, file_name_bytes);
    // The offsets go in only after place has fixed both of them.
    std::memcpy(reinterpret_cast<unsigned char*>(record) + ErrorRecordHeaderSize, &offsets, sizeof offsets);
    // The record's text is the label when there is one, else the file name, else 0.
    record->textOffset = offsets.label ? offsets.label : offsets.file_name;
    return Common::Error(record);
}

Common::Error last_error_record_ansi(uint32_t location_id, const char* label, const std::string& file_name,
                                     uint32_t default_code) {
    // Read first, before other calls can change it. The raw value is both mapped to a code and
    // kept as the cause.
    const DWORD system_error = GetLastError();
    Common::Error error = make_win9x_file_error(location_id, kModuleId, map_system_error(system_error, default_code),
                                                label, file_name.c_str());
    error.SetWin32Cause(static_cast<int32_t>(system_error));
    return error;
}
