/*
 * Tests backup_item and its helpers against the in-memory container, sinks and progress of
 * backup_stream_fakes.h. For every BackupTest case, fake_backup_calls routes CreateFile,
 * BackupRead, BackupSeek and BackupWrite to fake_system. A test writes a real file into the
 * scratch folder, sets the bytes BackupRead hands out, and runs the fixture's Backup. It then
 * checks which sub-stream kinds the container opened, in which order, and the chunks each one
 * received. Other tests drive the raw encrypted export, the plain export, the path-and-hints error
 * record and privilege enabling, and the last one calls the real BackupRead.
 */
#include "fs/backup/backup_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/backup/backup_stream_support.h"
#include "fs/win32/win32_path.h"
#include "tests/fs/backup/backup_stream_fakes.h"
#include "tests/fs/win32_fixtures.h"

namespace {

using namespace backup_fakes;
using fs_fixtures::ScratchPath;

// Creates or truncates the file and writes the content in one WriteFile call. The path is returned
// so a test can build its item and name it in one expression.
std::wstring MakeFileAt(const std::wstring& path, const std::string& content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

void FileTimesOf(const std::wstring& path, int64_t& last_write, int64_t& creation) {
    // FILE_FLAG_BACKUP_SEMANTICS lets the same call open a folder as well as a file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME created;
    FILETIME written;
    ASSERT_TRUE(GetFileTime(file, &created, nullptr, &written));
    CloseHandle(file);
    // Both times go through filetime_to_ms so that they compare with the 8-byte values of the
    // times sub-stream.
    last_write = filetime_to_ms(written);
    creation = filetime_to_ms(created);
}

int64_t I64At(const std::string& bytes, size_t at) {
    int64_t value;
    // memcpy reads the 8 bytes at any offset without an alignment requirement, in the machine's
    // byte order.
    std::memcpy(&value, bytes.data() + at, 8);
    return value;
}

class BackupTest : public ::testing::Test {
protected:
    // Zeroes the parameters, sets only the container, progress and flags, and backs up the one
    // path into the fixture's container.
    Common::Error Backup(const std::wstring& path, uint32_t flags = 0, backup_progress* progress = nullptr) {
        backup_parameters parameters{};
        parameters.container.backup = &container;
        parameters.progress = progress;
        parameters.flags = flags;
        return backup_item(path.c_str(), parameters);
    }

    // Declared before calls. Members are built in order, so system exists when fake_backup_calls
    // points the replaced calls at it, and it outlives their restoring.
    fake_system system;
    fake_backup_calls calls{system};
    memory_backup_container container;
};

TEST_F(BackupTest, FileGivesAttributesFilteredStreamAndTimesInOrder) {
    const std::wstring path = MakeFileAt(ScratchPath() + L"item.bin", "content");
    const std::string big(10000, 'x');
    // A security record, then a 10000-byte data record. With no flags both are kept, and the data
    // spans several chunks.
    system.with_security = Record(kSecurityRecord, "SD") + Record(backup_record::data, big);

    const Common::Error error = Backup(path);

    ASSERT_FALSE(error.IsError()) << std::hex << error.Code();
    // Kind 1 carries the attributes, kind 2 the filtered backup stream and kind 5 the times, in
    // that order.
    EXPECT_EQ(container.kinds(), (std::vector<uint32_t>{1, 2, 5}));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    EXPECT_EQ(container.find(1)->joined(), Bytes(&attributes, 4));

    const received_sub_stream& data = *container.find(2);
    EXPECT_EQ(data.joined(), system.with_security);
    // Each header travels alone; no chunk is larger than the default size.
    EXPECT_EQ(data.chunks[0].size(), 20u);
    // Chunk 0 is the security header and chunk 1 its 2 bytes, so chunk 2 is the data record's
    // header.
    EXPECT_EQ(data.chunks[2].size(), 20u);
    for (const auto& chunk : data.chunks) EXPECT_LE(chunk.size(), 4096u);
    // The BackupRead context is given back exactly once, through a call with abort set, after the
    // stream is read.
    EXPECT_EQ(system.read_releases, 1);

    int64_t last_write = 0;
    int64_t creation = 0;
    FileTimesOf(path, last_write, creation);
    const std::string times = container.find(5)->joined();
    // Two 8-byte values: the last write time at offset 0 and the creation time at offset 8.
    ASSERT_EQ(times.size(), 16u);
    EXPECT_EQ(I64At(times, 0), last_write);
    EXPECT_EQ(I64At(times, 8), creation);
}

TEST_F(BackupTest, FilterKeepsOrDropsRecordsWithTheirSparseBlocks) {
    const std::wstring path = MakeFileAt(ScratchPath() + L"sparse.bin", "");
    const std::string leading_sparse = SparseRecord(0, "lead");
    const std::string data = Record(backup_record::data, "payload");
    const std::string data_sparse = SparseRecord(64, "block") + SparseRecord(128, "block2");
    const std::string security = Record(kSecurityRecord, "SD");
    const std::string stream = Record(backup_record::alternate_data, "ads", L":side:$DATA");
    const std::string other_sparse = SparseRecord(8, "tail");
    // A sparse block before any data, the data record with two sparse blocks, security, an
    // alternate data stream, and another sparse block after that stream.
    system.with_security = leading_sparse + data + data_sparse + security + stream + other_sparse;

    // skip_data drops the data record and the sparse blocks after it, but keeps the leading block
    // and the one after the alternate stream. data_only keeps the data record and its blocks. Both
    // flags together keep nothing, yet kind 2 is still opened and stays empty.
    struct Case {
        uint32_t flags;
        std::string expected;
    } cases[] = {
        {0, system.with_security},
        {backup_flags::skip_data, leading_sparse + security + stream + other_sparse},
        {backup_flags::data_only, data + data_sparse},
        {backup_flags::skip_data | backup_flags::data_only, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        container.received.clear();
        ASSERT_FALSE(Backup(path, c.flags).IsError());
        ASSERT_NE(container.find(2), nullptr);
        EXPECT_EQ(container.find(2)->joined(), c.expected);
        const bool data_only = (c.flags & backup_flags::data_only) != 0;
        // With data_only only kind 2 is sent: no attributes and no times.
        EXPECT_EQ(container.kinds().size(), data_only ? 1u : 3u);
    }
}

TEST_F(BackupTest, FolderGivesThreeSubStreamsAndNothingWithDataOnly) {
    system.with_security = Record(kSecurityRecord, "SD");
    // ScratchPath names a folder. Even with only a security record it yields attributes, stream
    // and times.
    ASSERT_FALSE(Backup(ScratchPath()).IsError());
    EXPECT_EQ(container.kinds(), (std::vector<uint32_t>{1, 2, 5}));

    container.received.clear();
    // For a folder, data_only opens no sub-stream at all, not even kind 2, unlike a file.
    EXPECT_FALSE(Backup(ScratchPath(), backup_flags::data_only).IsError());
    EXPECT_TRUE(container.received.empty());
}

TEST_F(BackupTest, FailuresStopWithTheirOwnError) {
    const std::wstring scratch = ScratchPath();
    const std::wstring path = MakeFileAt(scratch + L"item.bin", "x");
    system.with_security = Record(backup_record::data, "x");

    // A missing entry: nothing written.
    EXPECT_EQ(Backup(scratch + L"missing").Code(), Common::FileNotFound);
    EXPECT_TRUE(container.received.empty());

    // A container that refuses the times keeps what came before.
    container.refuse_kind = 5;
    EXPECT_EQ(Backup(path).Code(), Common::AccessDenied);
    EXPECT_EQ(container.kinds(), (std::vector<uint32_t>{1, 2}));
    container.refuse_kind = 0;

    // A sink that fails is a write error with the sink's error as cause.
    container.received.clear();
    // sink_fail_after stays 0, so kind 2's sink stores DiskFull right after its first chunk.
    container.failing_sink_kind = 2;
    const Common::Error sink_failed = Backup(path);
    EXPECT_EQ(sink_failed.Code(), Common::WriteError);
    EXPECT_EQ(sink_failed.GetCause().Code(), Common::DiskFull);
}

TEST_F(BackupTest, DamagedStreamsAreReadErrors) {
    const std::wstring path = MakeFileAt(ScratchPath() + L"item.bin", "x");
    const std::string record = Record(backup_record::data, "0123456789");
    // An empty data record whose size field, bytes 8 to 15 of the header, has every bit set. Read
    // as a signed 64-bit value, that size is negative.
    const std::string negative = [] {
        std::string bytes = Record(backup_record::data, "");
        bytes.replace(8, 8, std::string(8, '\xFF'));
        return bytes;
    }();
    const std::string cases[] = {
        record.substr(0, 10),                         // a header cut short
        record.substr(0, record.size() - 3),          // data cut short
        negative,                                     // a negative size
        Record(backup_record::sparse_block, "1234"),  // a sparse block shorter than its offset
    };
    // Each damaged stream must end as ReadError and not as success on the part that was read.
    for (const std::string& stream : cases) {
        system.with_security = stream;
        EXPECT_EQ(Backup(path).Code(), Common::ReadError);
    }
}

TEST_F(BackupTest, AStreamThatTricklesIsCopiedWhole) {
    const std::wstring path = MakeFileAt(ScratchPath() + L"item.bin", "x");
    const std::string stream = Record(kSecurityRecord, "SD") + Record(backup_record::data, std::string(5000, 'd'));
    system.with_security = stream;
    // Each BackupRead hands out at most 7 bytes, so headers and data arrive split over many reads.
    // The joined output must still equal the input.
    system.read_piece = 7;
    ASSERT_FALSE(Backup(path).IsError());
    EXPECT_EQ(container.find(2)->joined(), stream);
}

TEST_F(BackupTest, ReadFailureNamesTheDriveRootItWasGiven) {
    system.read_failure = ERROR_ACCESS_DENIED;
    const Common::Error error = Backup(L"C:");
    ASSERT_EQ(error.Code(), Common::ReadError);
    const Common::Error cause = error.GetCause();
    // The ReadError wraps a BackupFailed that carries the path and hints, and that in turn wraps
    // the Win32 error from BackupRead.
    EXPECT_EQ(cause.Code(), Common::BackupFailed);
    EXPECT_EQ(PathOf(cause), L"C:\\");
    EXPECT_EQ(HintsOf(cause), 1u);
    EXPECT_EQ(cause.GetCause().Code(), Common::Win32);
}

TEST_F(BackupTest, CancelEndsAfterTheChunkInHand) {
    const std::wstring path = MakeFileAt(ScratchPath() + L"item.bin", "x");
    system.with_security = Record(backup_record::data, "payload");
    recording_progress progress;
    progress.cancel_after = 1;  // the attributes pass, the first stream chunk cancels

    EXPECT_EQ(Backup(path, 0, &progress).Code(), Common::Cancelled);
    ASSERT_NE(container.find(2), nullptr);
    EXPECT_EQ(container.find(2)->chunks.size(), 1u);
    // One report of 4, for the four attribute bytes. The stream chunk in hand reaches the
    // container but adds no report.
    EXPECT_EQ(progress.reports, (std::vector<uint64_t>{4}));
    // Cancelling stops before the times are sent.
    EXPECT_EQ(container.find(5), nullptr);
}

// ---------------------------------------------------------------------------
// Encrypted entries.

struct fake_raw_export {
    // Function-local statics share the blocks and the open result between the test and the WINAPI
    // callbacks, which receive no object.
    static std::vector<std::string>& blocks() {
        static std::vector<std::string> list;
        return list;
    }
    static DWORD& open_result() {
        static DWORD result = ERROR_SUCCESS;
        return result;
    }
    // The block list is handed out as context only when the open succeeds.
    static DWORD WINAPI Open(LPCWSTR, ULONG, PVOID* context) {
        *context = open_result() == ERROR_SUCCESS ? &blocks() : nullptr;
        return open_result();
    }
    // Calls the export callback once per block, in order, and returns the first nonzero answer.
    static DWORD WINAPI Read(PFE_EXPORT_FUNC callback, PVOID state, PVOID) {
        for (auto& block : blocks()) {
            const DWORD result =
                callback(reinterpret_cast<PBYTE>(&block[0]), state, static_cast<ULONG>(block.size()));
            if (result != 0) return result;
        }
        return ERROR_SUCCESS;
    }
    static VOID WINAPI Close(PVOID) {}
};

TEST_F(BackupTest, RawExportKeepsTheSystemsBlockSizes) {
    auto open = fs_fixtures::replace_entry(backup_entry().open_encrypted_file_raw, &fake_raw_export::Open);
    auto read = fs_fixtures::replace_entry(backup_entry().read_encrypted_file_raw, &fake_raw_export::Read);
    auto close = fs_fixtures::replace_entry(backup_entry().close_encrypted_file_raw, &fake_raw_export::Close);
    // A 3-byte block, then one of 5000 bytes, larger than the 4096-byte default chunk. The sink
    // must get both unsplit.
    fake_raw_export::blocks() = {"abc", std::string(5000, 'e')};
    fake_raw_export::open_result() = ERROR_SUCCESS;
    received_sub_stream received{3, {}};
    memory_sink sink(received, -1);
    recording_progress progress;
    BackupContext context(&progress, L"C:\\enc", BackupContext::backing_up);

    EXPECT_FALSE(export_encrypted_raw(L"C:\\enc", false, sink, context).IsError());
    EXPECT_EQ(received.chunks, fake_raw_export::blocks());
    // Reports are cumulative: 3, then 3 + 5000 = 5003.
    EXPECT_EQ(progress.reports, (std::vector<uint64_t>{3, 5003}));

    // cancel_checks already exceeds 0 from the earlier run, so every check now cancels.
    progress.cancel_after = 0;
    EXPECT_EQ(export_encrypted_raw(L"C:\\enc", false, sink, context).Code(), Common::Cancelled);

    fake_raw_export::open_result() = ERROR_ACCESS_DENIED;
    const Common::Error refused = export_encrypted_raw(L"C:\\enc", false, sink, context);
    EXPECT_EQ(refused.Code(), Common::BackupFailed);
    // A refused open is a BackupFailed with hints 3 and the system's AccessDenied as its cause.
    EXPECT_EQ(HintsOf(refused), 3u);
    EXPECT_EQ(refused.GetCause().Code(), Common::AccessDenied);
}

TEST_F(BackupTest, PlainExportSendsTheContentInDefaultChunks) {
    const std::string content(9000, 'p');
    const std::wstring path = MakeFileAt(ScratchPath() + L"plain.bin", content);
    FileHandle file(path.c_str(), GENERIC_READ, OPEN_EXISTING, 0, FILE_SHARE_READ);
    ASSERT_TRUE(file.is_open());
    received_sub_stream received{4, {}};
    memory_sink sink(received, -1);
    recording_progress progress;
    BackupContext context(&progress, path.c_str(), BackupContext::backing_up);

    ASSERT_FALSE(export_plain_data(file.handle.get(), sink, context).IsError());
    EXPECT_EQ(received.joined(), content);
    // 9000 bytes in chunks of at most 4096 give 4096, 4096 and 808, so three chunks, and
    // context.total counts all 9000.
    EXPECT_EQ(received.chunks.size(), 3u);
    EXPECT_EQ(context.total, content.size());
}

// ---------------------------------------------------------------------------

TEST(PathHintsError, CarriesPathAndHints) {
    const Common::Error error = make_path_hints_error(7, 0xA8A1022B, Common::RestoreFailed, L"C:\\x", 3);
    const Common::ErrorRecord* record = error.Record();
    EXPECT_EQ(error.Code(), Common::RestoreFailed);
    EXPECT_EQ(PathOf(error), L"C:\\x");
    EXPECT_EQ(HintsOf(error), 3u);
    // Asking for Path as an int field gives 0, not the pointer.
    EXPECT_EQ(record->routines->GetIntField(record, "Path"), 0u);
    // The record names its fields comma-separated, in this order.
    EXPECT_STREQ(record->routines->GetFieldNames(record), "Path,Hints");
    // The error carries no text of its own.
    EXPECT_TRUE(error.Text().isEmpty());

    // A copy made for a new cause keeps the payload.
    Common::Error copy = error;
    copy.SetCause(Common::Error(1, 2, Common::ReadError));
    EXPECT_EQ(PathOf(copy), L"C:\\x");
    EXPECT_EQ(HintsOf(copy), 3u);

    const Common::Error no_path = make_path_hints_error(7, 1, Common::BackupFailed, nullptr, 1);
    // A null path is kept as a null Path field.
    EXPECT_EQ(no_path.Record()->routines->GetWideField(no_path.Record(), "Path"), nullptr);
    // A code of 0 gives no record at all.
    EXPECT_EQ(make_path_hints_error(7, 1, 0, L"x", 1).Record(), nullptr);
}

// Whether the process's token holds the privilege, enabled or not.
bool TokenHolds(const char* privilege) {
    LUID wanted;
    HANDLE token = nullptr;
    if (!LookupPrivilegeValueA(nullptr, privilege, &wanted) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    // The first call only asks for the size. A size of 0 means the query failed, and held stays
    // false.
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    bool held = false;
    if (size != 0 && GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
        const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
        // Compares the LUID part by part and ignores the attributes, so a disabled privilege
        // counts as held.
        for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
            const LUID& luid = privileges->Privileges[i].Luid;
            held = held || (luid.LowPart == wanted.LowPart && luid.HighPart == wanted.HighPart);
        }
    }
    CloseHandle(token);
    return held;
}

// An account whose token lacks a privilege (not an administrator) is
// refused it.
TEST(BackupSystem, PrivilegesCanBeEnabled) {
    const struct {
        const char* name;
        Common::Error (*enable)();
    } privileges[] = {{"SeBackupPrivilege", enable_backup_privilege},
                      {"SeRestorePrivilege", enable_restore_privilege}};
    for (const auto& privilege : privileges) {
        const Common::Error error = privilege.enable();
        // The expectation follows from what the token holds, so the test passes both for an
        // administrator and for a plain account.
        if (TokenHolds(privilege.name))
            EXPECT_FALSE(error.IsError()) << privilege.name;
        else
            EXPECT_EQ(error.Code(), Common::AccessDenied) << privilege.name;
    }
    // A privilege name that does not exist is AccessDenied as well.
    EXPECT_EQ(enable_privilege("SeNoSuchPrivilege").Code(), Common::AccessDenied);
}

// AdjustTokenPrivileges answers TRUE for a privilege that the token lacks,
// with ERROR_NOT_ALL_ASSIGNED as the last error: that is a failure.
TEST(BackupSystem, APrivilegeTheTokenLacksIsNotEnabled) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeCreateTokenPrivilege", &wanted.Privileges[0].Luid));
    // The last error is cleared first, so a stale value cannot pass for this call's answer.
    SetLastError(ERROR_SUCCESS);
    const BOOL adjusted = AdjustTokenPrivileges(token, FALSE, &wanted, sizeof wanted, nullptr, nullptr);
    const DWORD answer = GetLastError();
    CloseHandle(token);
    // Only when the system answers TRUE with ERROR_NOT_ALL_ASSIGNED does the case under test
    // arise. Otherwise the test is skipped.
    if (!adjusted || answer != ERROR_NOT_ALL_ASSIGNED)
        GTEST_SKIP() << "AdjustTokenPrivileges: the token holds SeCreateTokenPrivilege here";

    const Common::Error error = enable_privilege("SeCreateTokenPrivilege");
    EXPECT_EQ(error.Code(), Common::AccessDenied);
    EXPECT_EQ(error.GetCause().Record()->size, 0x80070514u);  // ERROR_NOT_ALL_ASSIGNED (1300)
}

TEST(BackupSystem, RealBackupReadGivesTheFileData) {
    const std::wstring path = MakeFileAt(ScratchPath() + L"real.bin", "real content");
    memory_backup_container container;
    backup_parameters parameters{};
    parameters.container.backup = &container;
    // data_only keeps just kind 2, so the check does not depend on the attributes or times.
    parameters.flags = backup_flags::data_only;
    // No calls are replaced in this test, so the real BackupRead runs.
    const Common::Error error = backup_item(path.c_str(), parameters);
    // Skips only when the Win32 error two causes down has this one code. Any other failure still
    // fails the test.
    if (error.Code() == Common::ReadError && error.GetCause().GetCause().Code() == Common::Win32 &&
        error.GetCause().GetCause().Record()->size == 0x80070032u)
        GTEST_SKIP() << "BackupRead is not supported on this system";
    ASSERT_FALSE(error.IsError()) << std::hex << error.Code();
    // The expected stream is a single data record, built by Record, holding the file's content.
    EXPECT_EQ(container.find(2)->joined(), Record(backup_record::data, "real content"));
}

}  // namespace
