// Error records and the error handle.
//
// A record is one heap block: a fixed header, then a payload whose meaning the
// record's kind fixes.  The kind is a table of plain routines that the record
// points to (no virtual functions), so a record can be copied byte for byte.
// Records are reference counted and never written while shared.
//
// Every raising site passes the module id of its source file and a location
// id of its own (a base per module plus a small offset per site); together
// they are the record's Tag.  Each source file that raises errors defines its
// module id as a constant of its own.
#pragma once

#include <cstdint>

#include "core/base/string.h"

namespace Common {

// High 16 bits a facility (0 the error machinery, 1 the core, 4 the file
// system, 15 the Variant), low 16 bits a number.
enum ErrorCode : uint32_t {
    NoErrorCode = 0,
    NullReference = 0x10001,
    EnumValueWithoutName = 0x10073,
    ConversionFailed = 0xF0001,
    TypeMismatch = 0xF0002,
    Win32 = 0xFFF0,              // a cause carrying an operating-system value
    OutOfMemoryRecord = 0xFFF2,  // the static out-of-memory record
    ReadError = 0x40001,
    EndOfFile = 0x40002,
    WriteError = 0x40003,
    DiskFull = 0x40004,
    SeekError = 0x40005,
    OutOfMemory = 0x40006,
    OpenError = 0x40007,
    DeleteError = 0x40008,
    RenameError = 0x40009,
    CreateError = 0x4000a,
    DriveNotReady = 0x4000b,
    ReadOnly = 0x4000c,
    FileCorrupted = 0x4000d,
    NotSupported = 0x4000e,
    Cancelled = 0x4000f,
    DeviceBusy = 0x40010,
    FileNotFound = 0x40011,
    NotLastVolume = 0x40012,
    AlreadyExists = 0x40013,
    AccessDenied = 0x40014,
    NetworkDisconnected = 0x40015,
    NetworkTimeout = 0x40016,
    LockFailed = 0x40017,
    BackupFailed = 0x40019,
    RestoreFailed = 0x4001a,
};

constexpr uint32_t MakeCode(uint32_t facility, uint32_t number) { return (facility << 16) | number; }
constexpr uint32_t CodeFacility(uint32_t code) { return code >> 16; }
constexpr uint32_t CodeNumber(uint32_t code) { return code & 0xFFFF; }

struct ErrorRecordOps;

// The header of every record.  On the 32-bit product it is eight 32-bit
// words; on a 64-bit build the two pointers are wider.  Payload offsets count
// from the first byte of the block, so the first payload byte after the
// header is at ErrorRecordHeaderSize.
struct ErrorRecord {
    int32_t count;                   // atomic; a record fresh from a builder has 0
    uint32_t code;                   // never 0
    ErrorRecord* cause;              // next record of the chain; owns one reference
    const ErrorRecordOps* routines;  // the kind
    uint32_t locationId;
    uint32_t moduleId;
    uint32_t size;        // block length; the stored value in the Win32 kind
    uint32_t textOffset;  // first payload item, 0 when none
};

constexpr uint32_t ErrorRecordHeaderSize = sizeof(ErrorRecord);
static_assert(sizeof(void*) != 4 || ErrorRecordHeaderSize == 32, "eight 32-bit words");

inline uint64_t RecordTag(const ErrorRecord& record) {
    return (static_cast<uint64_t>(record.moduleId) << 32) | record.locationId;
}

// A kind's routines.  Attribute names are compared exactly, NUL included.
struct ErrorRecordOps {
    void (*Free)(ErrorRecord* record);
    ErrorRecord* (*Clone)(const ErrorRecord* record);  // count 1, cause null; null on OOM
    void (*GetText)(Processor::String& out, const ErrorRecord* record);
    uint64_t (*GetIntField)(const ErrorRecord* record, const char* name);
    const char* (*GetNarrowField)(const ErrorRecord* record, const char* name);
    const wchar_t* (*GetWideField)(const ErrorRecord* record, const char* name);
    const char* (*GetFieldNames)(const ErrorRecord* record);  // "a,b" or ""
};

extern const ErrorRecordOps PlainErrorRecordOps;
extern const ErrorRecordOps NarrowTextErrorRecordOps;
extern const ErrorRecordOps WideTextErrorRecordOps;
extern const ErrorRecordOps Win32ErrorRecordOps;

// The shared routines that other kinds reuse.
void FreeErrorRecord(ErrorRecord* record);
ErrorRecord* CloneErrorRecord(const ErrorRecord* record);
void NoErrorText(Processor::String& out, const ErrorRecord* record);
void WideErrorText(Processor::String& out, const ErrorRecord* record);
uint64_t NoIntField(const ErrorRecord* record, const char* name);
const char* NoNarrowField(const ErrorRecord* record, const char* name);
const wchar_t* NoWideField(const ErrorRecord* record, const char* name);
const char* NoFieldNames(const ErrorRecord* record);

// A new block of `size` bytes with the header filled in (count 0, no cause,
// text offset 0), or the static out-of-memory record when it cannot be had;
// callers check IsOutOfMemoryRecord before writing a payload.
ErrorRecord* AllocateErrorRecord(uint32_t size, uint32_t locationId, uint32_t moduleId, uint32_t code,
                                 const ErrorRecordOps& routines);

// Builders: a new record with count 0, null for code 0, or the static
// out-of-memory record when memory runs out.
ErrorRecord* CreateErrorRecord(uint32_t locationId, uint32_t moduleId, uint32_t code);
ErrorRecord* CreateNarrowTextErrorRecord(uint32_t locationId, uint32_t moduleId, uint32_t code, const char* text);
ErrorRecord* CreateWideTextErrorRecord(uint32_t locationId, uint32_t moduleId, uint32_t code, const wchar_t* text);
ErrorRecord* CreateWin32ErrorRecord(uint32_t locationId, uint32_t moduleId, uint32_t value);
ErrorRecord* OutOfMemoryErrorRecord();
bool IsOutOfMemoryRecord(const ErrorRecord* record);

// The system's message for an operating-system value with its line ends
// tidied (TidySystemMessage); empty when the system has none.
void SystemErrorText(Processor::String& out, uint32_t value);
// Removes every CR, then one final LF, then the final '.' of a one-line text.
void TidySystemMessage(Processor::String& text);

// Releases one reference of a chain, freeing each link whose last reference
// goes; stops at the first link still held elsewhere.  Null does nothing.
void ReleaseErrorRecord(ErrorRecord* record);

// The error handle: one pointer to a record, null for no error.  Copies
// share the record.  Thrown by value by the core.
class Error {
public:
    constexpr Error() noexcept : record_(nullptr) {}
    // Takes one reference to the record (null allowed).
    explicit Error(ErrorRecord* record) noexcept;
    Error(uint32_t locationId, uint32_t moduleId, uint32_t code);
    Error(uint32_t locationId, uint32_t moduleId, uint32_t code, const char* message);
    Error(uint32_t locationId, uint32_t moduleId, uint32_t code, const wchar_t* message);
    Error(const Error& other) noexcept;
    Error(Error&& other) noexcept : record_(other.record_) { other.record_ = nullptr; }
    Error& operator=(const Error& other) noexcept;
    Error& operator=(Error&& other) noexcept;
    ~Error();

    ErrorRecord* Record() const { return record_; }
    uint32_t Code() const { return record_ ? record_->code : 0; }
    bool IsError() const { return Code() != 0; }
    uint64_t Tag() const { return record_ ? RecordTag(*record_) : 0; }
    // The record's own text, empty for null.
    Processor::String Text() const;

    Error GetCause() const;
    // Copy on write: a shared record is cloned before its cause changes.
    Error& SetCause(const Error& cause);
    // A Win32 code as its HRESULT (values <= 0 unchanged) becomes the cause.
    Error& SetWin32Cause(int32_t win32Code);
    // An HRESULT, stored unchanged, becomes the cause.
    Error& SetHResultCause(uint32_t value);

private:
    ErrorRecord* record_;
};

static_assert(sizeof(Error) == sizeof(ErrorRecord*), "a handle is exactly one record pointer");

// The process-wide null error that error slots hold when nothing is pending.
// Constant-initialised, so usable before its stage of the start-up order.
extern Error NoError;

}  // namespace Common

namespace Processor {

// Thrown when a null reference is used (code 0x10001).
class Error : public Common::Error {
public:
    using Common::Error::Error;
    explicit Error(const Common::Error& error) : Common::Error(error) {}
};

[[noreturn]] void ThrowNullReference();

// The display message of one record: its own text, else the catalogue text
// of a file-system code, else empty.
String FileErrorText(const Common::Error& error);

}  // namespace Processor
