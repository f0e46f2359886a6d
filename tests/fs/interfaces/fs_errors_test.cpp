/*
 * Tests the error-record builders and the system-error map. Each record is built from a site
 * number, a module and a code, then read back through the record's own routine table: code, tag,
 * message text, named narrow and wide fields, and the comma-separated field names. Cloning is
 * checked by comparing the bytes after the header and by the reference count once a handle owns
 * the copy. The last-error builders read the thread's system error, so each of those tests calls
 * SetLastError just before the builder.
 */
#include "fs/interfaces/fs_errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32.h"

namespace {

constexpr uint32_t kModule = 0x7e570001;

// Field reads go through the record's routine table, and the record itself is passed back in.
const Common::ErrorRecordOps& ops(const Common::Error& e) { return *e.Record()->routines; }

// Builds the wide string from the length that is reported rather than from a terminator, so a
// record with no message compares equal to L"".
std::wstring text_of(const Common::Error& e) {
    Processor::String text;
    ops(e).GetText(text, e.Record());
    return std::wstring(Processor::AsWide(text.getBuffer()), static_cast<size_t>(text.length()));
}

TEST(SystemErrorMap, Table) {
    struct {
        uint32_t win32;
        uint32_t expected;
    } const cases[] = {
        {ERROR_FILE_NOT_FOUND, 0x40011},      {ERROR_PATH_NOT_FOUND, 0x40007},
        {ERROR_ACCESS_DENIED, 0x40014},       {ERROR_NOT_ENOUGH_MEMORY, 0x40006},
        {ERROR_NO_MORE_FILES, 0x40002},       {ERROR_WRITE_PROTECT, 0x4000c},
        {ERROR_NOT_READY, 0x4000b},           {ERROR_SHARING_VIOLATION, 0x40014},
        {ERROR_LOCK_VIOLATION, 0x40017},      {ERROR_HANDLE_EOF, 0x40002},
        {ERROR_HANDLE_DISK_FULL, 0x40004},    {ERROR_DISK_FULL, 0x40004},
        {ERROR_FILE_EXISTS, 0x40007},         {ERROR_ALREADY_EXISTS, 0x40013},
        {ERROR_UNRECOGNIZED_VOLUME, 0x4000e}, {ERROR_SESSION_CREDENTIAL_CONFLICT, 0x40013},
        {ERROR_CANCELLED, 0x4000f},           {ERROR_DIR_NOT_EMPTY, 0x40007},
    };
    // Every row is mapped with 0x40007 as the fallback, so rows that expect 0x40007 cannot tell a
    // real mapping from the fallback.
    for (const auto& c : cases) EXPECT_EQ(map_system_error(c.win32, 0x40007), c.expected) << c.win32;
    // ERROR_PATH_NOT_FOUND gives back whatever fallback is passed (here 0x4000a), so its table row
    // only shows the fallback.
    EXPECT_EQ(map_system_error(ERROR_PATH_NOT_FOUND, 0x4000a), 0x4000au);
}

TEST(FunctionError, NamesTheFailedCall) {
    const Common::Error e = make_function_error(1, kModule, 0x40001, "ReadFile");
    ASSERT_TRUE(e.Record());
    EXPECT_EQ(e.Code(), 0x40001u);
    // The tag puts the module in the upper 32 bits and the site number in the lower: 0x7e570001
    // shifted left by 32, OR 1.
    EXPECT_EQ(e.Tag(), (uint64_t{kModule} << 32) | 1);
    EXPECT_STREQ(ops(e).GetNarrowField(e.Record(), "function"), "ReadFile");
    // Field lookup is case-sensitive and typed: "Function", or a wide read of "function", both
    // answer null.
    EXPECT_EQ(ops(e).GetNarrowField(e.Record(), "Function"), nullptr);
    EXPECT_EQ(ops(e).GetWideField(e.Record(), "function"), nullptr);
    EXPECT_STREQ(ops(e).GetFieldNames(e.Record()), "function");
    EXPECT_EQ(text_of(e), L"");

    // A null label still yields a record, but one without a function field.
    const Common::Error unlabelled = make_function_error(1, kModule, 0x40001, nullptr);
    EXPECT_EQ(ops(unlabelled).GetNarrowField(unlabelled.Record(), "function"), nullptr);
    // With code 0 no record is made at all.
    EXPECT_EQ(make_function_error(1, kModule, 0, "ReadFile").Record(), nullptr);
}

TEST(FunctionFilenameError, CarriesMessageLabelAndPathAndClonesWhole) {
    // Labels of odd and even length: the wide file name must stay aligned.
    for (const char* label : {"CreateFileW", "MoveFileW!"}) {
        const Common::Error e =
            make_function_filename_error(2, kModule, 0x40007, L"File I/O error", label, L"\\\\?\\C:\\a\\b");
        ASSERT_TRUE(e.Record());
        EXPECT_EQ(text_of(e), L"File I/O error");
        EXPECT_STREQ(ops(e).GetNarrowField(e.Record(), "function"), label);
        const wchar_t* path = ops(e).GetWideField(e.Record(), "filename");
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(path) % 2, 0u);
        EXPECT_STREQ(path, L"\\\\?\\C:\\a\\b");
        EXPECT_STREQ(ops(e).GetFieldNames(e.Record()), "function,filename");

        // Only the bytes after Common::ErrorRecordHeaderSize must match; the header is left out of
        // the comparison.
        Common::ErrorRecord* copy = ops(e).Clone(e.Record());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->size, e.Record()->size);
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(copy) + Common::ErrorRecordHeaderSize,
                              reinterpret_cast<const char*>(e.Record()) + Common::ErrorRecordHeaderSize,
                              copy->size - Common::ErrorRecordHeaderSize),
                  0);
        // The handle takes a reference of its own: the clone's goes.
        const Common::Error clone(copy);
        Common::ReleaseErrorRecord(copy);
        // Once the builder's reference is released, the handle's reference is the only one left,
        // and the clone's fields must still read back.
        EXPECT_EQ(clone.Record()->count, 1);
        EXPECT_STREQ(ops(clone).GetWideField(clone.Record(), "filename"), L"\\\\?\\C:\\a\\b");
        EXPECT_STREQ(ops(clone).GetNarrowField(clone.Record(), "function"), label);
    }
}

TEST(FunctionFilenameError, AbsentTextsAnswerNull) {
    // Null message, label and path still build a record: the text reads as empty, the fields as
    // null, and the capitalised name also misses.
    const Common::Error e = make_function_filename_error(3, kModule, 0x40008, nullptr, nullptr, nullptr);
    ASSERT_TRUE(e.Record());
    EXPECT_EQ(text_of(e), L"");
    EXPECT_EQ(ops(e).GetNarrowField(e.Record(), "function"), nullptr);
    EXPECT_EQ(ops(e).GetWideField(e.Record(), "filename"), nullptr);
    EXPECT_EQ(ops(e).GetWideField(e.Record(), "Filename"), nullptr);
}

TEST(LastErrorRecord, MapsTheSystemErrorAndAttachesItAsCause) {
    SetLastError(ERROR_ACCESS_DENIED);
    // ERROR_ACCESS_DENIED maps to 0x40014, which overrides the 0x40008 fallback.
    const Common::Error e = last_error_record_with_path(4, kModule, "DeleteFileW", L"C:\\x", 0x40008);
    EXPECT_EQ(e.Code(), 0x40014u);
    EXPECT_STREQ(ops(e).GetWideField(e.Record(), "filename"), L"C:\\x");
    const Common::Error cause = e.GetCause();
    ASSERT_TRUE(cause.Record());
    EXPECT_EQ(cause.Code(), 0xFFF0u);
    // The cause keeps the system error in HRESULT form, 0x80070000 combined with 5 for access
    // denied.
    EXPECT_EQ(ops(cause).GetIntField(cause.Record(), "code"), 0x80070005u);

    SetLastError(ERROR_PATH_NOT_FOUND);
    // ERROR_PATH_NOT_FOUND is not mapped, so the fallback 0x40007 becomes the code, while the
    // cause still records 0x80070003.
    const Common::Error plain = last_error_record(5, kModule, "GetTempPathW", 0x40007);
    EXPECT_EQ(plain.Code(), 0x40007u);
    EXPECT_STREQ(ops(plain).GetNarrowField(plain.Record(), "function"), "GetTempPathW");
    EXPECT_EQ(ops(plain.GetCause()).GetIntField(plain.GetCause().Record(), "code"), 0x80070003u);
}

}  // namespace
