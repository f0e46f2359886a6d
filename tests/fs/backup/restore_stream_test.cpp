/*
 * Exercises the restore side of the backup code against in-memory containers and the recording
 * fake_system. restore_item reads sub-streams (attributes, backup data, plain data, times) from a
 * memory_restore_container, and the tests check what reached system.written, the disk, the
 * progress object and the returned error. Each RestoreTest owns one system, the fake_backup_calls
 * bound to it, and a container that the test fills in sub-stream order before calling Restore.
 * Later groups drive the lower steps directly: write_backup_stream's loop, backup_record_guard,
 * compare_with_disk, raw encrypted import and set_compression, some with entry points swapped
 * through replace_entry.
 */
#include "fs/backup/restore_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fs/backup/backup_record_guard.h"
#include "fs/backup/backup_stream_support.h"
#include "fs/backup/restore_stream_steps.h"
#include "fs/win32/win32_path.h"
#include "tests/fs/backup/backup_stream_fakes.h"
#include "tests/fs/win32_fixtures.h"

namespace {

using namespace backup_fakes;
using fs_fixtures::ScratchPath;

constexpr int64_t kLastWrite = 1600000000000;  // 2020-09-13
// Times are in milliseconds, the unit filetime_to_ms gives back, so they can be compared directly
// with LastWriteOf.
constexpr int64_t kCreation = 1500000000000;

// Returns the file's bytes from a single ReadFile of at most 65536 bytes, which covers the
// 9000-byte contents used here; a file that cannot be opened gives "(missing)", which stays
// distinct from the empty content some tests expect.
std::string ContentOf(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    // The buffer is sized first and then cut to the count actually read, so an empty file yields
    // "".
    std::string content(65536, '\0');
    DWORD got = 0;
    ReadFile(file, &content[0], static_cast<DWORD>(content.size()), &got, nullptr);
    CloseHandle(file);
    content.resize(got);
    return content;
}

// Creates or truncates the file, writes the content, and only then applies attributes. Setting
// read-only last lets the write itself succeed; an attributes value of 0 leaves the defaults
// alone.
void MakeFile(const std::wstring& path, const std::string& content, DWORD attributes = 0) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // ASSERT in a void helper only leaves this function, so the calling test keeps running after a
    // failed open.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    if (attributes) SetFileAttributesW(path.c_str(), attributes);
}

// Reads the last-write time back in milliseconds.
int64_t LastWriteOf(const std::wstring& path) {
    // FILE_FLAG_BACKUP_SEMANTICS lets the same helper open folders, which the folder restore test
    // checks.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FILETIME written{};
    GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    return filetime_to_ms(written);
}

// Fixture for whole-entry restores into one scratch file named item.bin.
class RestoreTest : public ::testing::Test {
protected:
    void SetUp() override { path = ScratchPath() + L"item.bin"; }
    // Clears read-only so the next test can overwrite or remove the scratch file that a restore
    // left read-only.
    void TearDown() override { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); }

    // Builds parameters holding only the container, the optional progress object and the flags,
    // then calls restore_item on the target.
    Common::Error Restore(const std::wstring& target, uint32_t flags = 0, backup_progress* progress = nullptr) {
        backup_parameters parameters{};
        parameters.container.restore = &container;
        parameters.progress = progress;
        parameters.flags = flags;
        return restore_item(target.c_str(), parameters);
    }

    std::wstring path;
    fake_system system;
    // Declared after system because members initialize in declaration order, and calls is built
    // from system.
    fake_backup_calls calls{system};
    // Every Restore call reads this one container, so a test that restores twice must refill it.
    memory_restore_container container;
};

TEST_F(RestoreTest, ReadOnlyFileIsRewrittenWithTheBackedUpAttributesAndTimes) {
    MakeFile(path, "old", FILE_ATTRIBUTE_READONLY);
    // The backup-data sub-stream holds a security record followed by a 5000-byte data record.
    const std::string stream = Record(kSecurityRecord, "SD") + Record(backup_record::data, std::string(5000, 'd'));
    container.add_attributes(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    container.add(2, stream);
    container.add_times(kLastWrite, kCreation);
    recording_progress progress;

    const Common::Error error = Restore(path, 0, &progress);

    ASSERT_FALSE(error.IsError()) << std::hex << error.Code();
    // The whole backup stream must reach the backup write path byte for byte, and the write must
    // be released once.
    EXPECT_EQ(system.written, stream);
    EXPECT_EQ(system.write_releases, 1);
    // The entry was read-only before and is read-only again afterwards, which the restore needs in
    // order to rewrite it.
    EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
    EXPECT_EQ(LastWriteOf(path), kLastWrite);
    ASSERT_FALSE(progress.reports.empty());
    // The final progress report counts everything read: 4 attribute bytes, the stream, and 16
    // bytes for the two int64 times at 8 bytes each.
    EXPECT_EQ(progress.reports.back(), 4 + stream.size() + 16);
}

// Kind 4 carries plain content that lands in the file itself; keep_times means the stored times
// are not applied.
TEST_F(RestoreTest, PlainDataIsWrittenAndKeepTimesLeavesTheWritingTimes) {
    const std::string content(9000, 'c');
    container.add_attributes(FILE_ATTRIBUTE_ARCHIVE);
    container.add(4, content);
    container.add_times(kLastWrite, kCreation);

    ASSERT_FALSE(Restore(path, backup_flags::keep_times).IsError());
    EXPECT_EQ(ContentOf(path), content);
    // The last-write time is whatever writing the file produced, not the stored kLastWrite.
    EXPECT_NE(LastWriteOf(path), kLastWrite);
}

TEST_F(RestoreTest, OnlyTheTimesThatAreSetAreWritten) {
    MakeFile(path, "x");
    container.add_attributes(FILE_ATTRIBUTE_ARCHIVE);
    // A creation time of 0 counts as unset, so only the last-write time is applied to the existing
    // file.
    container.add_times(kLastWrite, 0);
    ASSERT_FALSE(Restore(path).IsError());
    EXPECT_EQ(LastWriteOf(path), kLastWrite);
}

// Reparse data makes the entry a link; the sub-streams after it must still
// write the entry itself, not what the link leads to.
TEST_F(RestoreTest, EveryOpenTakesTheEntryItselfNotWhereItsLinkLeads) {
    constexpr uint32_t kReparseRecord = 8;  // BACKUP_REPARSE_DATA
    // Each restore consumes the container, so the same sub-streams are queued again before each
    // call.
    const auto fill = [this] {
        container.clear_error();  // the end that the restore before met
        container.add_attributes(FILE_ATTRIBUTE_ARCHIVE);
        container.add(2, Record(kReparseRecord, "link"));
        container.add(2, Record(backup_record::data, "data"));
        container.add(4, "plain");
        container.add_times(kLastWrite, kCreation);
    };
    // Every open with the security rights is refused, so each restore opens at least twice: once
    // with the rights and once without.
    system.refuse_security_rights = true;
    recording_progress progress;

    fill();
    Common::Error error = Restore(path, 0, &progress);
    ASSERT_FALSE(error.IsError()) << std::hex << error.Code() << " " << error.GetCause().Code();
    fill();
    // The second restore has no_security and no progress object, and it still has to succeed.
    error = Restore(path, backup_flags::no_security);
    ASSERT_FALSE(error.IsError()) << std::hex << error.Code() << " " << error.GetCause().Code();
    ASSERT_GE(system.open_flags.size(), 4u) << "the first restore's opens, with and without the security rights";
    // Every recorded open, from both restores, must carry FILE_FLAG_OPEN_REPARSE_POINT.
    for (const DWORD flags : system.open_flags)
        EXPECT_TRUE(flags & FILE_FLAG_OPEN_REPARSE_POINT) << std::hex << flags;
}

// When the entry opens only without the rights for its security, the
// progress object's answer decides: 2 writes without the security, any
// answer but 0 and 2 writes with it; the entry is replaced after the answer.
TEST_F(RestoreTest, AnswerAtTheOpenWithoutSecurityRightsDecidesTheSecurity) {
    // The stream begins with a security record, so whether it is written with or without security
    // is visible in system.security_flags.
    const std::string stream = Record(kSecurityRecord, "SD") + Record(backup_record::data, "data");
    const struct {
        uint32_t answer;
        bool security;
    } cases[] = {
        {backup_answer::with_security, true},
        {backup_answer::without_security, false},
        {7, true},
    };
    // Security rights are refused for every case, so each case reaches the question to the
    // progress object.
    system.refuse_security_rights = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The entry is recreated with "old" for each case so that the replacement is visible
        // again.
        MakeFile(path, "old");
        container.clear_error();
        container.add_attributes(FILE_ATTRIBUTE_ARCHIVE);
        container.add(2, stream);
        system.written.clear();
        system.security_flags.clear();
        recording_progress progress;
        progress.answer = c.answer;

        const Common::Error error = Restore(path, 0, &progress);

        EXPECT_FALSE(error.IsError()) << std::hex << error.Code();
        // Exactly one question, about this path, per restore.
        EXPECT_EQ(progress.questions, std::vector<std::wstring>{path});
        EXPECT_EQ(system.written, stream);
        // One write call per case; its security flag follows the answer, and 7, being neither
        // known answer, keeps the security.
        EXPECT_EQ(system.security_flags, std::vector<bool>{c.security});
        EXPECT_EQ(ContentOf(path), "") << "replaced after the answer";
    }
}

// Sub-streams of kinds 5 and 4 queued before the attributes are skipped, not applied.
TEST_F(RestoreTest, SubStreamsBeforeTheAttributesArePassedOver) {
    container.add(5, "not read");
    container.add(4, "not read either");
    container.add_attributes(FILE_ATTRIBUTE_ARCHIVE);
    container.add(4, "plain");
    ASSERT_FALSE(Restore(path).IsError());
    // Only the plain data that follow the attributes reach the file.
    EXPECT_EQ(ContentOf(path), "plain");
}

// The container's end, an error or none, is the restore's answer; an entry
// that was there keeps its content and its read-only attribute.
TEST_F(RestoreTest, ContainerEndingBeforeTheAttributesLeavesTheEntryAlone) {
    for (bool existed : {false, true}) {
        // The read-only file is made once, and both end codes are then tried against it.
        if (existed) MakeFile(path, "old", FILE_ATTRIBUTE_READONLY);
        for (uint32_t end : {uint32_t{Common::EndOfFile}, uint32_t{0}}) {
            SCOPED_TRACE(std::to_string(end) + (existed ? " over a read-only file" : " without an entry"));
            // The container reports this code when it runs out; with no attributes queued, it runs
            // out before any entry work starts.
            container.end_code = end;
            container.add(4, "data");
            // The restore returns exactly the container's end code, 0 included.
            EXPECT_EQ(Restore(path).Code(), end);
            if (existed) {
                EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
                EXPECT_EQ(ContentOf(path), "old");
            } else {
                // With no entry beforehand, none is created.
                EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
            }
        }
    }
}

// A sub-stream that says end of file beside its last bytes has ended whole,
// whatever its kind, the fixed-size ones included.
TEST_F(RestoreTest, EndOfFileWithTheLastBytesEndsEverySubStreamWhole) {
    const std::string stream = Record(kSecurityRecord, "SD") + Record(backup_record::data, "data");
    // Each read that returns the last bytes of a sub-stream also reports end of file.
    container.mark_end = true;
    // Reads are tried as one whole piece and in 3-byte pieces, so the end can arrive together with
    // a fixed-size sub-stream's final bytes.
    for (size_t piece : {memory_stream::whole, size_t{3}}) {
        SCOPED_TRACE(piece);
        system.written.clear();
        // The previous iteration's restore met the container's end, and that end is reset before
        // refilling.
        container.clear_error();  // the end that the restore before met
        container.piece = piece;
        container.add_attributes(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
        container.add(2, stream);
        container.add(4, "plain");
        container.add_times(kLastWrite, kCreation);

        const Common::Error error = Restore(path);

        ASSERT_FALSE(error.IsError()) << std::hex << error.Code();
        // Backup data, plain data, read-only attribute and last-write time must all come through
        // despite the early end marks.
        EXPECT_EQ(system.written, stream);
        EXPECT_EQ(ContentOf(path), "plain");
        EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
        EXPECT_EQ(LastWriteOf(path), kLastWrite);
    }
}

TEST_F(RestoreTest, DamagedSubStreamsGiveTheirReadErrors) {
    // Kind 1 with only two bytes leaves the attributes short, so the read ends early and no entry
    // is made.
    container.add(1, "ab");  // two of four attribute bytes
    EXPECT_EQ(Restore(path).Code(), Common::EndOfFile);
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);

    memory_restore_container short_times;
    short_times.add_attributes(FILE_ATTRIBUTE_ARCHIVE);
    // A kind-5 sub-stream of eight bytes after valid attributes also ends the read with EndOfFile.
    short_times.add(5, "12345678");
    backup_parameters parameters{};
    parameters.container.restore = &short_times;
    EXPECT_EQ(restore_item(path.c_str(), parameters).Code(), Common::EndOfFile);

    // With no container at all, restore_item returns RestoreFailed instead of a read error.
    parameters.container.restore = nullptr;
    EXPECT_EQ(restore_item(path.c_str(), parameters).Code(), Common::RestoreFailed);
}

TEST_F(RestoreTest, ContainerThatTricklesIsReadToItsEnd) {
    const std::string stream = Record(kSecurityRecord, "SD") + Record(backup_record::data, std::string(9000, 'd'));
    // Three bytes per read: the 9000-byte data record arrives in several thousand small pieces,
    // and all of them must be gathered.
    container.piece = 3;
    container.add_attributes(FILE_ATTRIBUTE_ARCHIVE);
    container.add(2, stream);
    container.add_times(kLastWrite, kCreation);
    ASSERT_FALSE(Restore(path).IsError());
    EXPECT_EQ(system.written, stream);
    EXPECT_EQ(LastWriteOf(path), kLastWrite);

    memory_restore_container plain;
    // 1000-byte pieces split the 9000 plain bytes into nine full reads.
    plain.piece = 1000;
    plain.add_attributes(FILE_ATTRIBUTE_ARCHIVE);
    plain.add(4, std::string(9000, 'p'));
    backup_parameters parameters{};
    parameters.container.restore = &plain;
    ASSERT_FALSE(restore_item(path.c_str(), parameters).IsError());
    EXPECT_EQ(ContentOf(path), std::string(9000, 'p'));
}

// The entries of a folder, by name.
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    // The pattern appends "*" directly, so the folder must end with a backslash; a failed search
    // gives an empty list.
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        // The "." and ".." entries are skipped, so an empty folder yields no names.
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Every way a restore can fail after it has begun to write, over a new
// entry and over one that was there before: the error, and what is left.
// A failure never removes what was there before (a read-only file gets its
// attribute back), changes nothing of it before the progress object has let
// the restore go on, and leaves nothing beside the entry.
TEST(RestoreFailures, LeaveWhatWasThereBefore) {
    // A single 9000-byte data record, reused by the cases that go through the backup write path.
    const std::string data_stream = Record(backup_record::data, std::string(9000, 'd'));
    enum setup_kind { file, folder };
    struct Case {
        const char* what;
        setup_kind setup;
        std::function<void(memory_restore_container&, fake_system&, recording_progress&)> arrange;
        uint32_t code;
        // new_entry_left is only checked when nothing existed before; an existing entry must
        // always remain.
        bool new_entry_left;  // a new entry made by the restore stays
        bool before_go_on;    // the restore ended before it could write anything
        // False means restore_item gets no progress object.
        bool with_progress = true;
    } cases[] = {
        {"a BackupWrite chunk fails", file,
         [&](memory_restore_container& c, fake_system& s, recording_progress&) {
             c.add(2, data_stream);
             // The second write call fails, so one chunk has already been written before the
             // error.
             s.failing_write_call = 2;
         },
         Common::RestoreFailed, true, false},
        {"a chunk fails after the open without the security rights", file,
         [&](memory_restore_container& c, fake_system& s, recording_progress&) {
             c.add(2, data_stream);
             s.refuse_security_rights = true;
             s.failing_write_call = 2;
         },
         Common::RestoreFailed, false, false},
        {"the progress object stops at the open without the security rights", file,
         [&](memory_restore_container& c, fake_system& s, recording_progress& p) {
             c.add(2, data_stream);
             s.refuse_security_rights = true;
             p.answer = backup_answer::stop;
         },
         Common::Cancelled, false, true},
        {"no progress object to ask at the open without the security rights", file,
         [&](memory_restore_container& c, fake_system& s, recording_progress&) {
             c.add(2, data_stream);
             s.refuse_security_rights = true;
         },
         Common::Cancelled, false, true, false},
        {"a chunk fails after an answer that is neither at the open without the security rights", file,
         [&](memory_restore_container& c, fake_system& s, recording_progress& p) {
             c.add(2, data_stream);
             s.refuse_security_rights = true;
             p.answer = 7;
             s.failing_write_call = 2;
         },
         Common::RestoreFailed, false, false},
        {"the backup data end inside a record", file,
         [&](memory_restore_container& c, fake_system&, recording_progress&) {
             c.piece = 1000;
             // 1000-byte pieces of the first 6000 bytes of a 9000-byte record: the container runs
             // out inside the record.
             c.add(2, data_stream.substr(0, 6000));
         },
         Common::RestoreFailed, true, false},
        {"the plain data fail to read", file,
         [&](memory_restore_container& c, fake_system&, recording_progress&) {
             c.add(4, std::string(9000, 'p'));
             c.failing_kind = 4;
             // Kind 4 fails after 5000 of the 9000 plain bytes.
             c.fail_at_byte = 5000;
         },
         Common::RestoreFailed, false, false},
        {"the plain data are cancelled", file,
         [&](memory_restore_container& c, fake_system&, recording_progress& p) {
             c.add(4, std::string(9000, 'p'));
             // One progress report is allowed (the attributes), and the cancel comes at the plain
             // data.
             p.cancel_after = 1;  // the attributes pass, the data do not
         },
         Common::Cancelled, false, false},
        {"the progress object stops at a folder's open without the security rights", folder,
         [&](memory_restore_container& c, fake_system& s, recording_progress& p) {
             // A folder case; only a security record follows the directory attribute.
             c.add(2, Record(kSecurityRecord, "SD"));
             s.refuse_security_rights = true;
             p.answer = backup_answer::stop;
         },
         Common::Cancelled, false, true},
    };
    // Numbers the scratch folders across both loops, so 9 cases times 2 give case0 to case17 and
    // no case sees another's leftovers.
    int index = 0;
    for (const Case& c : cases) {
        for (bool existed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (existed ? ", over an existing entry" : ", new entry"));
            const std::wstring place = ScratchPath() + L"case" + std::to_wstring(index++) + L"\\";
            ASSERT_TRUE(CreateDirectoryW(place.c_str(), nullptr));
            const std::wstring entry = place + L"entry";
            if (existed && c.setup == file) MakeFile(entry, "old", FILE_ATTRIBUTE_READONLY);
            if (existed && c.setup == folder) {
                ASSERT_TRUE(CreateDirectoryW(entry.c_str(), nullptr));
            }

            fake_system system;
            fake_backup_calls calls(system);
            memory_restore_container container;
            recording_progress progress;
            // The attributes go in before the case's sub-streams and the times after them,
            // matching the order a full container has.
            container.add_attributes(c.setup == folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
            c.arrange(container, system, progress);
            container.add_times(kLastWrite, kCreation);
            backup_parameters parameters{};
            parameters.container.restore = &container;
            parameters.progress = c.with_progress ? &progress : nullptr;
            const Common::Error error = restore_item(entry.c_str(), parameters);

            EXPECT_EQ(error.Code(), c.code) << std::hex << error.Code();
            // When a write is set to fail, the count of write calls must stop exactly at it.
            if (system.failing_write_call) {
                EXPECT_EQ(system.write_calls, system.failing_write_call) << "nothing written after the failure";
            }
            const DWORD attributes = GetFileAttributesW(entry.c_str());
            const bool left = attributes != INVALID_FILE_ATTRIBUTES;
            // An entry remains when it existed before, or when the case says a new one stays.
            EXPECT_EQ(left, existed || c.new_entry_left);
            if (existed && c.setup == file) {
                // Even on failure, an existing read-only file gets its read-only attribute back.
                EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << "the read-only attribute is back";
                if (c.before_go_on) {
                    EXPECT_EQ(ContentOf(entry), "old");
                }
            }
            // Nothing besides the entry may remain in the case's folder, so no temporary names are
            // left behind.
            EXPECT_EQ(NamesIn(place), left ? std::vector<std::wstring>{L"entry"} : std::vector<std::wstring>{});
            // Clears read-only so the scratch folder can be removed afterwards.
            SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
}

// Counts the calls made through the swapped decrypt_file entry; CountDecrypt always reports
// success.
int decrypted = 0;
BOOL WINAPI CountDecrypt(LPCWSTR, DWORD) {
    ++decrypted;
    return TRUE;
}

TEST_F(RestoreTest, FolderRestoresIntoAnExistingFolderAndIsDecrypted) {
    // Routes backup_entry().decrypt_file to CountDecrypt while decrypt is held.
    auto decrypt = fs_fixtures::replace_entry(backup_entry().decrypt_file, &CountDecrypt);
    // Builds a sibling folder "sub" in the same scratch directory as item.bin and creates it
    // before the restore.
    const std::wstring folder = path.substr(0, path.rfind(L'\\') + 1) + L"sub";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    container.add_attributes(FILE_ATTRIBUTE_DIRECTORY);
    container.add(2, Record(kSecurityRecord, "SD"));
    // Only the last-write time is set; the creation time of 0 is left alone.
    container.add_times(kLastWrite, 0);

    ASSERT_FALSE(Restore(folder).IsError());
    // The test expects exactly one decrypt call for the folder.
    EXPECT_EQ(decrypted, 1);
    EXPECT_EQ(system.written, Record(kSecurityRecord, "SD"));
    EXPECT_EQ(LastWriteOf(folder), kLastWrite);
}

TEST_F(RestoreTest, EntryHeldElsewhereIsPassedOverOnlyWhenItHoldsTheSameData) {
    MakeFile(path, "held");
    const std::string stream = Record(backup_record::data, "held");
    // Reading the entry back gives this stream, so it matches the first container's data.
    system.with_security = stream;
    // This handle shares only reading, so the restore cannot open the entry for writing while it
    // is held.
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    container.add_attributes(FILE_ATTRIBUTE_ARCHIVE);
    container.add(2, stream);
    const Common::Error same = Restore(path);

    memory_restore_container other;
    other.add_attributes(FILE_ATTRIBUTE_ARCHIVE);
    other.add(2, Record(backup_record::data, "else"));
    backup_parameters parameters{};
    parameters.container.restore = &other;
    // The second container holds different data while the entry is still held.
    const Common::Error different = restore_item(path.c_str(), parameters);
    // The holder is closed before the checks, so no EXPECT result can leave it open.
    CloseHandle(holder);

    EXPECT_FALSE(same.IsError()) << std::hex << same.Code();
    // The matching restore succeeds without any write call; the mismatching one fails with
    // AccessDenied as its cause.
    EXPECT_EQ(system.write_calls, 0);
    EXPECT_EQ(different.Code(), Common::RestoreFailed);
    EXPECT_EQ(different.GetCause().Code(), Common::AccessDenied);
    EXPECT_EQ(ContentOf(path), "held");
}

// ---------------------------------------------------------------------------
// BackupWrite's loop.

class WriteStreamTest : public ::testing::Test {
protected:
    // Runs write_backup_stream over the bytes as one memory_stream, with a context in restoring
    // mode that carries the target and the progress object.
    Common::Error Write(const std::wstring& target, const std::string& bytes, backup_progress* progress) {
        memory_stream source(bytes);
        BackupContext context(progress, target.c_str(), BackupContext::restoring);
        return write_backup_stream(handle, target.c_str(), source, context, true);
    }

    fake_system system;
    fake_backup_calls calls{system};
    // A default FileHandle: the write calls go to system and not to a real open entry.
    FileHandle handle;
};

TEST_F(WriteStreamTest, LocalSecurityDenialStopsTheLoopWithItsError) {
    const std::string bytes = Record(backup_record::data, std::string(9000, 'w'));
    // The first write call is denied once.
    system.denials = 1;
    recording_progress progress;
    const Common::Error error = Write(ScratchPath() + L"local", bytes, &progress);
    EXPECT_EQ(error.Code(), Common::RestoreFailed);
    EXPECT_EQ(error.GetCause().Record()->size, 0x80070005u);  // ERROR_ACCESS_DENIED
    // A local path never asks the progress object; the denial ends the loop at once.
    EXPECT_TRUE(progress.questions.empty());
    EXPECT_EQ(system.write_calls, 1) << "no piece after the failed one";
    EXPECT_EQ(system.written, "");
}

TEST_F(WriteStreamTest, NetworkSecurityDenialAsksTheProgressObject) {
    // A UNC target counts as a network path, so a security denial there asks the progress object.
    const std::wstring target = L"\\\\?\\UNC\\server\\share\\item";
    const std::string bytes = Record(backup_record::data, "net");
    struct Case {
        uint32_t answer;
        uint32_t code;
        std::vector<bool> security_flags;
    } cases[] = {
        {backup_answer::stop, Common::Cancelled, {true}},
        {backup_answer::with_security, 0, {true, true}},
        {backup_answer::without_security, 0, {true, false}},
        {7, Common::RestoreFailed, {true}},  // any other answer ends the loop, never drops the piece
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        system.security_flags.clear();
        system.written.clear();
        system.denials = 1;
        recording_progress progress;
        progress.answer = c.answer;
        EXPECT_EQ(Write(target, bytes, &progress).Code(), c.code);
        // Each case asks exactly once, naming the target.
        EXPECT_EQ(progress.questions, std::vector<std::wstring>{target});
        EXPECT_EQ(system.security_flags, c.security_flags);
    }
    // A long-form local drive path is not a network path, while a plain UNC path is.
    EXPECT_FALSE(is_network_path(L"\\\\?\\C:\\dir\\item"));
    EXPECT_TRUE(is_network_path(L"\\\\server\\share\\item"));
}

TEST_F(WriteStreamTest, RecordsReachingBeyondTheEntryAreRefused) {
    // Good records: 5000 data bytes, then an alternate stream whose name starts with a colon.
    const std::string good = Record(backup_record::data, std::string(5000, 'g')) +
                             Record(backup_record::alternate_data, "ads", L":side:$DATA");
    // Each refused record is either a link or an alternate stream whose name climbs with "..",
    // lacks the leading colon, or contains a slash.
    const std::string refused[] = {
        Record(backup_record::link, "C:\\other\\file"),
        Record(backup_record::alternate_data, "x", L":..\\..\\evil"),
        Record(backup_record::alternate_data, "x", L"elsewhere"),
        Record(backup_record::alternate_data, "x", L":a/b"),
    };
    for (const std::string& bad : refused) {
        system.written.clear();
        // A record of kind 1 follows the refused one, to show that nothing after the refusal gets
        // through.
        const Common::Error error = Write(ScratchPath() + L"x", good + bad + Record(1, "after"), nullptr);
        EXPECT_EQ(error.Code(), Common::RestoreFailed);
        EXPECT_EQ(error.GetCause().Record()->size, 0x8007000Du);  // ERROR_INVALID_DATA
        // Only the good records, written before the refused one, reach the system.
        EXPECT_EQ(system.written, good);
    }
    system.written.clear();
    EXPECT_FALSE(Write(ScratchPath() + L"x", good, nullptr).IsError());
    EXPECT_EQ(system.written, good);
}

TEST(BackupRecordGuard, FindsTheRefusedRecordWhateverThePieces) {
    const std::string good = Record(kSecurityRecord, "SD") + Record(backup_record::alternate_data, "a", L":s");
    const std::string stream = good + Record(backup_record::link, "target") + Record(1, "x");
    // Piece sizes from a single byte up to 1000, more than the whole stream, so the refused header
    // arrives whole or split across pieces.
    for (uint32_t piece : {1u, 3u, 7u, 20u, 1000u}) {
        SCOPED_TRACE(piece);
        backup_record_guard guard;
        size_t accepted = 0;
        // Feeding stops once the guard refuses, and until then every piece must be accepted in
        // full.
        for (size_t at = 0; at < stream.size() && !guard.refused(); at += piece) {
            const uint32_t length = static_cast<uint32_t>(std::min<size_t>(piece, stream.size() - at));
            const uint32_t allowed = guard.accept(reinterpret_cast<const uint8_t*>(stream.data() + at), length);
            accepted += allowed;
            if (!guard.refused()) {
                EXPECT_EQ(allowed, length);
            }
        }
        EXPECT_TRUE(guard.refused());
        // Bytes of the refused header that came in earlier pieces passed.
        EXPECT_GE(accepted, good.size());
        // The accepted count reaches all the good bytes but stops before a full header of the
        // refused record has passed.
        EXPECT_LT(accepted, good.size() + backup_record::header_size);
    }
}

// ---------------------------------------------------------------------------
// Comparison and the other steps.

TEST(CompareWithDisk, EqualWithOrWithoutSecurity) {
    fake_system system;
    fake_backup_calls calls(system);
    const std::wstring scratch = ScratchPath();
    const std::wstring path = scratch + L"c.bin";
    MakeFile(path, "c");
    const std::string with = Record(kSecurityRecord, "SD") + Record(1, "c");
    const std::string without = Record(1, "c");
    // Reading the file back gives the with-security stream or, without security, the plain record.
    system.with_security = with;
    system.without_security = without;
    struct Case {
        std::string source;
        bool equal;
    } cases[] = {{with, true}, {without, true}, {Record(1, "d"), false}, {with + "more", false}};
    for (const Case& c : cases) {
        // Each case runs in whole and 3-byte pieces, each with and without an end mark on the last
        // bytes: 16 comparisons.
        for (size_t piece : {memory_stream::whole, size_t{3}}) {
            for (bool mark_end : {false, true}) {
                memory_stream source(c.source, piece);
                source.mark_end = mark_end;
                EXPECT_EQ(compare_with_disk(source, path.c_str()), c.equal)
                    << c.source.size() << " by " << piece << (mark_end ? ", end of file with the last bytes" : "");
            }
        }
    }
    memory_stream missing_source(with);
    // A missing file never compares equal.
    EXPECT_FALSE(compare_with_disk(missing_source, (scratch + L"missing").c_str()));
}

TEST(CompareWithDisk, SystemWithoutBackupReadNeverMatches) {
    fake_system system;
    // Every backup read fails with ERROR_NOT_SUPPORTED, so no comparison can find a match.
    system.read_failure = ERROR_NOT_SUPPORTED;
    fake_backup_calls calls(system);
    const std::wstring path = ScratchPath() + L"c.bin";
    MakeFile(path, "c");
    memory_stream source(Record(1, "c"));
    EXPECT_FALSE(compare_with_disk(source, path.c_str()));
}

// Raw-import entry points that collect every byte the import callback hands over into one static
// string.
struct fake_raw_import {
    static std::string& imported() {
        static std::string bytes;
        return bytes;
    }
    static DWORD WINAPI Open(LPCWSTR, ULONG mode, PVOID* context) {
        *context = &imported();
        // Open succeeds only when CREATE_FOR_IMPORT is asked for.
        return mode & CREATE_FOR_IMPORT ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    }
    // Pulls blocks of up to 1000 bytes from the callback until it reports a length of 0; a nonzero
    // result from the callback is returned as is.
    static DWORD WINAPI Write(PFE_IMPORT_FUNC callback, PVOID state, PVOID) {
        char block[1000];
        for (;;) {
            ULONG length = sizeof block;
            const DWORD result = callback(reinterpret_cast<PBYTE>(block), state, &length);
            if (result != 0) return result;
            if (length == 0) return ERROR_SUCCESS;
            imported().append(block, length);
        }
    }
    static VOID WINAPI Close(PVOID) {}
};

TEST(RawImport, FeedsTheSourceAndStopsOnCancel) {
    auto open = fs_fixtures::replace_entry(backup_entry().open_encrypted_file_raw, &fake_raw_import::Open);
    auto write = fs_fixtures::replace_entry(backup_entry().write_encrypted_file_raw, &fake_raw_import::Write);
    auto close = fs_fixtures::replace_entry(backup_entry().close_encrypted_file_raw, &fake_raw_import::Close);
    // 2500 bytes, so the import needs several pulls of at most 1000 bytes.
    const std::string raw(2500, 'r');
    memory_stream source(raw);
    BackupContext context(nullptr, L"C:\\enc", BackupContext::restoring);
    fake_raw_import::imported().clear();
    EXPECT_FALSE(import_raw_encrypted(L"C:\\enc", false, source, context).IsError());
    EXPECT_EQ(fake_raw_import::imported(), raw);

    // A source that says end of file with its last bytes has simply ended,
    // and those bytes are imported too.
    memory_stream marked(raw, 700);
    // Pieces of 700 bytes: 700, 700, 700, then 400, with the end mark on the last piece.
    marked.mark_end = true;
    fake_raw_import::imported().clear();
    EXPECT_FALSE(import_raw_encrypted(L"C:\\enc", false, marked, context).IsError());
    EXPECT_EQ(fake_raw_import::imported(), raw);

    memory_stream second(raw);
    recording_progress progress;
    // One progress report is allowed, so a later one cancels the import.
    progress.cancel_after = 1;
    BackupContext cancelling(&progress, L"C:\\enc", BackupContext::restoring);
    EXPECT_EQ(import_raw_encrypted(L"C:\\enc", false, second, cancelling).Code(), Common::Cancelled);
}

// The error FailDeviceControl leaves as the last error, chosen per check.
DWORD compression_failure = 0;
BOOL WINAPI FailDeviceControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) {
    SetLastError(compression_failure);
    return FALSE;
}

TEST(SetCompression, VolumesWithoutCompressionCountAsSuccess) {
    // Every device control call fails with compression_failure.
    auto control = fs_fixtures::replace_entry(nt_entry().device_io_control, &FailDeviceControl);
    FileHandle handle;
    // These three errors mean the volume lacks compression, so set_compression reports success.
    for (DWORD benign : {DWORD{ERROR_INVALID_FUNCTION}, DWORD{ERROR_NOT_SUPPORTED}, DWORD{RPC_S_UNKNOWN_IF}}) {
        compression_failure = benign;
        EXPECT_FALSE(set_compression(handle, true).IsError()) << benign;
    }
    compression_failure = ERROR_ACCESS_DENIED;
    // Any other error, here access denied, comes back as AccessDenied.
    EXPECT_EQ(set_compression(handle, false).Code(), Common::AccessDenied);
}

}  // namespace
