/*
 * Builds, shares and releases reference-counted error records, and implements the Error handle
 * over them. Builders allocate a block through AllocateErrorRecord, copy any text payload after
 * the header, and return the record with count 0. The Error constructor takes the first reference,
 * copies add more, and ReleaseErrorRecord walks the cause chain, freeing each link whose count
 * reaches zero. Every failed allocation yields one shared static record that is never freed and
 * never changed in place, so SetCause clones it as it would any shared record. Each kind's
 * behaviour comes from its ErrorRecordOps table, and the Processor part maps file-system codes to
 * catalogue texts.
 */
#include "core/base/error.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/base/message_table.h"

namespace Common {

namespace {

// This file's module id and its raising sites, each a small offset from the location base.
constexpr uint32_t ModuleId = 0x00010101;
constexpr uint32_t LocationBase = 0x00010100;
constexpr uint32_t Win32CauseSite = LocationBase + 1;
constexpr uint32_t NullReferenceSite = LocationBase + 2;

// The record handed out whenever an allocation fails: code OutOfMemoryRecord, no cause, no text,
// and a block of the header alone.
ErrorRecord staticOutOfMemoryRecord = {1, OutOfMemoryRecord,     nullptr, &PlainErrorRecordOps, 0,
                                       0, ErrorRecordHeaderSize, 0};

void AddReference(ErrorRecord* record) {
    // A null record takes no reference, so handles built from null stay free.
    if (record) __atomic_add_fetch(&record->count, 1, __ATOMIC_SEQ_CST);
}

// The static record's count starts at 1 and never drops below it, however
// many references are released, so it is never freed.
void DropStaticReference() {
    int32_t count = __atomic_load_n(&staticOutOfMemoryRecord.count, __ATOMIC_SEQ_CST);
    // A failed exchange reloads `count`, so the loop retries with the current value and stops once
    // it reads 1.
    while (count > 1 && !__atomic_compare_exchange_n(&staticOutOfMemoryRecord.count, &count, count - 1, false,
                                                     __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    }
}

// Only a record's sole holder may change it in place; the static record is
// shared by every thread and counts as never solely held.
bool IsSolelyHeld(const ErrorRecord* record) {
    return !IsOutOfMemoryRecord(record) && __atomic_load_n(&record->count, __ATOMIC_SEQ_CST) == 1;
}

// The operating-system kind keeps its value in the size word; its block is
// the header alone.
uint32_t BlockSize(const ErrorRecord* record) {
    if (record->routines == &Win32ErrorRecordOps || record->size < ErrorRecordHeaderSize)
        return ErrorRecordHeaderSize;
    return record->size;
}

template <typename Unit>
const Unit* PayloadAt(const ErrorRecord* record, uint32_t offset) {
    return reinterpret_cast<const Unit*>(reinterpret_cast<const char*>(record) + offset);
}

template <typename Unit>
Unit* PayloadAt(ErrorRecord* record, uint32_t offset) {
    return reinterpret_cast<Unit*>(reinterpret_cast<char*>(record) + offset);
}

// A text record of `units` units (terminator included) of `unitSize` bytes;
// a null text gives a bare header.
ErrorRecord* CreateTextRecord(uint32_t locationId, uint32_t moduleId, uint32_t code, const void* text, size_t units,
                              size_t unitSize, const ErrorRecordOps& routines) {
    if (code == 0) return nullptr;
    if (!text) return AllocateErrorRecord(ErrorRecordHeaderSize, locationId, moduleId, code, routines);
    // Rejects a payload that would push header plus text past 32 bits; such a text gives the
    // out-of-memory record rather than a truncated copy.
    if (units > (UINT32_MAX - ErrorRecordHeaderSize) / unitSize) return OutOfMemoryErrorRecord();
    const uint32_t payload = static_cast<uint32_t>(units * unitSize);
    ErrorRecord* record = AllocateErrorRecord(ErrorRecordHeaderSize + payload, locationId, moduleId, code, routines);
    // The static record is shared, so a payload is never copied into it.
    if (IsOutOfMemoryRecord(record)) return record;
    std::memcpy(PayloadAt<char>(record, ErrorRecordHeaderSize), text, payload);
    record->textOffset = ErrorRecordHeaderSize;
    return record;
}

void NarrowErrorText(Processor::String& out, const ErrorRecord* record) {
    out.remove();
    // The text was copied with its terminator, so it is read as a NUL-terminated string at the
    // stored offset.
    if (record->textOffset) out = Processor::String(PayloadAt<char>(record, record->textOffset));
}

uint64_t Win32IntField(const ErrorRecord* record, const char* name) {
    // The Win32 kind answers only the attribute "code", with the value kept in its size word.
    return std::strcmp(name, "code") == 0 ? record->size : 0;
}

const char* Win32FieldNames(const ErrorRecord*) { return "code"; }

void Win32ErrorText(Processor::String& out, const ErrorRecord* record) { SystemErrorText(out, record->size); }

}  // namespace

const ErrorRecordOps PlainErrorRecordOps = {FreeErrorRecord, CloneErrorRecord, NoErrorText, NoIntField,
                                            NoNarrowField,   NoWideField,      NoFieldNames};
const ErrorRecordOps NarrowTextErrorRecordOps = {FreeErrorRecord, CloneErrorRecord, NarrowErrorText, NoIntField,
                                                 NoNarrowField,   NoWideField,      NoFieldNames};
const ErrorRecordOps WideTextErrorRecordOps = {FreeErrorRecord, CloneErrorRecord, WideErrorText, NoIntField,
                                               NoNarrowField,   NoWideField,      NoFieldNames};
const ErrorRecordOps Win32ErrorRecordOps = {FreeErrorRecord, CloneErrorRecord, Win32ErrorText, Win32IntField,
                                            NoNarrowField,   NoWideField,      Win32FieldNames};

void FreeErrorRecord(ErrorRecord* record) {
    // The static record is never freed, whatever kind's Free reaches it.
    if (!IsOutOfMemoryRecord(record)) std::free(record);
}

ErrorRecord* CloneErrorRecord(const ErrorRecord* record) {
    // For the Win32 kind only the header is copied, and the stored value travels with it in the
    // size word.
    const uint32_t size = BlockSize(record);
    auto* clone = static_cast<ErrorRecord*>(std::malloc(size));
    if (!clone) return nullptr;
    std::memcpy(static_cast<void*>(clone), record, size);
    // The clone starts with one reference and no cause; the caller sets the cause and takes
    // ownership.
    clone->count = 1;
    clone->cause = nullptr;
    return clone;
}

void NoErrorText(Processor::String& out, const ErrorRecord*) { out.remove(); }

void WideErrorText(Processor::String& out, const ErrorRecord* record) {
    out.remove();
    if (record->textOffset) out = Processor::String(PayloadAt<wchar_t>(record, record->textOffset));
}

uint64_t NoIntField(const ErrorRecord*, const char*) { return 0; }
const char* NoNarrowField(const ErrorRecord*, const char*) { return nullptr; }
const wchar_t* NoWideField(const ErrorRecord*, const char*) { return nullptr; }
const char* NoFieldNames(const ErrorRecord*) { return ""; }

ErrorRecord* AllocateErrorRecord(uint32_t size, uint32_t locationId, uint32_t moduleId, uint32_t code,
                                 const ErrorRecordOps& routines) {
    auto* record = static_cast<ErrorRecord*>(std::malloc(size));
    if (!record) return OutOfMemoryErrorRecord();
    *record = ErrorRecord{0, code, nullptr, &routines, locationId, moduleId, size, 0};
    return record;
}

ErrorRecord* CreateErrorRecord(uint32_t locationId, uint32_t moduleId, uint32_t code) {
    return CreateTextRecord(locationId, moduleId, code, nullptr, 0, 1, PlainErrorRecordOps);
}

ErrorRecord* CreateNarrowTextErrorRecord(uint32_t locationId, uint32_t moduleId, uint32_t code, const char* text) {
    // Counts the terminator, so "abc" becomes a 4-byte payload.
    const size_t units = text ? std::strlen(text) + 1 : 0;
    return CreateTextRecord(locationId, moduleId, code, text, units, 1, NarrowTextErrorRecordOps);
}

ErrorRecord* CreateWideTextErrorRecord(uint32_t locationId, uint32_t moduleId, uint32_t code, const wchar_t* text) {
    const size_t units = text ? std::wcslen(text) + 1 : 0;
    return CreateTextRecord(locationId, moduleId, code, text, units, sizeof(wchar_t), WideTextErrorRecordOps);
}

ErrorRecord* CreateWin32ErrorRecord(uint32_t locationId, uint32_t moduleId, uint32_t value) {
    ErrorRecord* record =
        AllocateErrorRecord(ErrorRecordHeaderSize, locationId, moduleId, Win32, Win32ErrorRecordOps);
    // On failure the static record is returned unchanged, so its code stays OutOfMemoryRecord
    // rather than Win32.
    if (!IsOutOfMemoryRecord(record)) record->size = value;
    return record;
}

ErrorRecord* OutOfMemoryErrorRecord() { return &staticOutOfMemoryRecord; }

bool IsOutOfMemoryRecord(const ErrorRecord* record) { return record == &staticOutOfMemoryRecord; }

void TidySystemMessage(Processor::String& text) {
    // For example, "Access is denied.\r\n" becomes "Access is denied"; a text with an inner LF
    // keeps its final '.'.
    text.findAndReplace(icu::UnicodeString(u'\r'), icu::UnicodeString());
    if (!text.isEmpty() && text.endsWith(icu::UnicodeString(u'\n'))) text.truncate(text.length() - 1);
    if (!text.isEmpty() && text.endsWith(icu::UnicodeString(u'.')) && text.indexOf(u'\n') < 0)
        text.truncate(text.length() - 1);
}

void ReleaseErrorRecord(ErrorRecord* record) {
    while (record) {
        if (IsOutOfMemoryRecord(record)) {  // its cause is always null
            DropStaticReference();
            return;
        }
        // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
        // reference.
        if (__atomic_fetch_sub(&record->count, 1, __ATOMIC_SEQ_CST) != 1) return;  // still held elsewhere
        // The cause is read before the block is freed; the next pass then drops the one reference
        // this record held on it, with no recursion however long the chain.
        ErrorRecord* cause = record->cause;
        record->routines->Free(record);
        record = cause;
    }
}

Error::Error(ErrorRecord* record) noexcept : record_(record) { AddReference(record_); }

Error::Error(uint32_t locationId, uint32_t moduleId, uint32_t code)
    : Error(CreateErrorRecord(locationId, moduleId, code)) {}

Error::Error(uint32_t locationId, uint32_t moduleId, uint32_t code, const char* message)
    : Error(CreateNarrowTextErrorRecord(locationId, moduleId, code, message)) {}

Error::Error(uint32_t locationId, uint32_t moduleId, uint32_t code, const wchar_t* message)
    : Error(CreateWideTextErrorRecord(locationId, moduleId, code, message)) {}

Error::Error(const Error& other) noexcept : Error(other.record_) {}

Error& Error::operator=(const Error& other) noexcept {
    AddReference(other.record_);  // first, so self-assignment keeps the record alive
    ReleaseErrorRecord(record_);
    record_ = other.record_;
    return *this;
}

Error& Error::operator=(Error&& other) noexcept {
    // Without this check, a self-move would release the record and then keep the dangling pointer.
    if (this != &other) {
        ReleaseErrorRecord(record_);
        record_ = other.record_;
        other.record_ = nullptr;
    }
    return *this;
}

Error::~Error() { ReleaseErrorRecord(record_); }

Processor::String Error::Text() const {
    Processor::String text;
    if (record_) record_->routines->GetText(text, record_);
    return text;
}

// Built through the pointer constructor, so the returned handle holds its own reference to the
// cause.
Error Error::GetCause() const { return Error(record_ ? record_->cause : nullptr); }

Error& Error::SetCause(const Error& cause) {
    ErrorRecord* newCause = cause.record_;
    // The reference to the new cause is taken first, so setting a record's own current cause again
    // cannot free it.
    AddReference(newCause);
    if (!record_) {
        record_ = newCause;  // the cause of no error is the error itself
        return *this;
    }
    if (IsSolelyHeld(record_)) {
        // A sole holder swaps the cause in place, dropping the reference on the old one.
        ReleaseErrorRecord(record_->cause);
        record_->cause = newCause;
        return *this;
    }
    // Shared: other handles keep seeing the old chain.
    ErrorRecord* clone = record_->routines->Clone(record_);
    // When cloning fails, the error keeps its old chain and the reference just taken on the new
    // cause is given back.
    if (!clone) {
        ReleaseErrorRecord(newCause);
        return *this;
    }
    clone->cause = newCause;
    // Drops only this handle's reference; other holders still see the original record and its
    // chain.
    ReleaseErrorRecord(record_);
    record_ = clone;
    return *this;
}

Error& Error::SetWin32Cause(int32_t win32Code) {
    // A positive code keeps its low 16 bits under 0x80070000, so 5 becomes 0x80070005; zero and
    // negative values pass through as stored.
    const uint32_t value =
        win32Code <= 0 ? static_cast<uint32_t>(win32Code) : (static_cast<uint32_t>(win32Code) & 0xFFFF) | 0x80070000u;
    return SetHResultCause(value);
}

Error& Error::SetHResultCause(uint32_t value) {
    // The value is wrapped in a Win32-kind record raised from this file's cause site.
    return SetCause(Error(CreateWin32ErrorRecord(Win32CauseSite, ModuleId, value)));
}

}  // namespace Common

namespace Processor {

namespace {

// Catalogue entries of the file-system codes 0x40001 to 0x4001a; 0x40018
// has none.
constexpr uint32_t FirstFileSystemCode = Common::ReadError;
constexpr uint16_t FileSystemCodeEntries[] = {734, 722, 740, 721, 738, 732, 731, 735, 736, 719, 729, 733, 718,
                                              739, 717, 720, 727, 728, 715, 714, 724, 725, 723, 0,   716, 737};

String FileSystemCodeText(uint32_t code) {
    // Unsigned subtraction wraps for codes below the first, and both tests send those, like codes
    // past the table, to empty text. For example, 0x40003 gives index 2.
    const uint32_t index = code - FirstFileSystemCode;
    if (code < FirstFileSystemCode || index >= sizeof FileSystemCodeEntries / sizeof FileSystemCodeEntries[0])
        return String();
    const uint16_t entry = FileSystemCodeEntries[index];
    // An entry of 0 marks a code with no catalogue text and gives empty text.
    return entry ? String(Common::CatalogueText(entry)) : String();
}

}  // namespace

void ThrowNullReference() {
    throw Error(Common::NullReferenceSite, Common::ModuleId, Common::NullReference, "Attempt to use null reference.");
}

String FileErrorText(const Common::Error& error) {
    String text = error.Text();
    // Anything from the first embedded NUL onwards is dropped.
    const int32_t end = text.indexOf(u'\0');
    if (end >= 0) text.truncate(end);
    if (!text.isEmpty()) return text;
    // Reached only when the record has no text of its own.
    return FileSystemCodeText(error.Code());
}

}  // namespace Processor
