/*
 * Exercises win9x_dir, the folder class that reaches the file system through ANSI calls. Each
 * fixture test opens a fresh scratch folder and checks several things: how UTF-16 names become
 * code page 1252 paths, how entries are listed, found, compared and changed, which NT-only
 * requests are refused, and how the rename-at-reboot list, volume queries, disk space and network
 * connection behave. Some tests swap entries of win9x_entry() for fakes through replace_entry,
 * keeping the guard for the test's scope. The fake network functions share the_log,
 * the_query_answer and the_add_answer, which each case sets before it runs.
 */
#include "fs/win9x/win9x_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/platform_family.h"
#include "tests/fs/win32_fixtures.h"
#include "tests/support/rename_list.h"

namespace {

using fs_fixtures::CodeOf;
using fs_fixtures::LabelOf;
using fs_fixtures::replace_entry;

// A fresh scratch folder opened as a 9x folder, from the root that start-up
// chose on a system of the 9x family.  The cases are written for the ANSI
// code page 1252, where U+00E9 is the byte 0xE9.
class Win9xDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip comes before any folder is made, so no scratch folder is left behind on a
        // system whose ANSI bytes differ from the cases' literals.
        if (GetACP() != 1252) GTEST_SKIP() << "GetACP: the cases are written for code page 1252";
        scratch = fs_fixtures::ScratchPath();
        folder.reset(static_cast<win9x_dir*>(root.new_dir_object(scratch.c_str())));
        ASSERT_TRUE(folder);
        ASSERT_TRUE(dynamic_cast<win9x_dir*>(folder.get()));
    }

    void MakeFile(const wchar_t* name) { fs_fixtures::MakeFile(*folder, name, "data"); }

    // Iterates until is_ok turns false, then requires EndOfFile as the iterator's code, so a
    // listing cut short by a real error fails the test. The names are sorted so that expectations
    // do not depend on the system's order.
    std::vector<std::wstring> Listing() {
        std::vector<std::wstring> names;
        file_object_ptr<i_dir::iterator> entries(folder->list_entries());
        EXPECT_TRUE(entries) << std::hex << CodeOf(*folder);
        // EXPECT_TRUE does not stop the function, so the null iterator must not be used.
        if (!entries) return names;
        for (; entries->is_ok(); entries->next()) names.push_back(entries->name());
        EXPECT_EQ(CodeOf(*entries), Common::EndOfFile);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before root so that it is already built when root may bind to it.
    win9x_dir direct_root{std::wstring()};
    // On a 9x-family system the root chosen at start-up is used; elsewhere a win9x_dir made from
    // an empty path serves as the root.
    win32_dir& root = Windows::IsWin9x() ? *root_dir() : direct_root;
    std::wstring scratch;  // ends in '\'
    file_object_ptr<win9x_dir> folder;
};

TEST_F(Win9xDirTest, PathsAreAnsiWithoutTheLongForm) {
    std::string path;
    ASSERT_TRUE(folder->ansi_path(path, L"caf\u00e9.txt"));
    // The first two bytes are the scratch path's drive letter and its colon.
    EXPECT_EQ(path.substr(0, 2), std::string(1, static_cast<char>(scratch[0])) + ":");
    EXPECT_EQ(path.substr(path.size() - 9), "\\caf\xe9.txt");
    std::string root_path;
    ASSERT_TRUE(folder->ansi_root_path(root_path));
    // The root path is the drive with a trailing backslash, e.g. "C:\".
    EXPECT_EQ(root_path, path.substr(0, 2) + "\\");
    // A UNC folder path comes back unchanged, trailing separator included.
    win9x_dir share(L"\\\\server\\share\\dir\\");
    ASSERT_TRUE(share.ansi_folder_path(path));
    EXPECT_EQ(path, "\\\\server\\share\\dir\\");
    // An empty name under the empty-path root gives no path at all.
    EXPECT_FALSE(direct_root.ansi_path(path, L""));

    // X: alone would name the drive's current folder.
    win9x_dir drive(L"C:\\");
    // "." resolves to the folder itself, and for a drive root the trailing backslash is kept.
    ASSERT_TRUE(drive.ansi_path(path, L"."));
    EXPECT_EQ(path, "C:\\");
    // A lone "\" name resolves to the drive's root, the same string ansi_root_path gave.
    ASSERT_TRUE(folder->ansi_path(path, L"\\"));
    EXPECT_EQ(path, root_path);
    ASSERT_TRUE(drive.ansi_folder_path(path));
    EXPECT_EQ(path, "C:\\");
}

// is_share_root_ansi and find_last_separator_ansi must step over double-byte characters, not
// single bytes.
TEST(Win9xShareRootTest, DoubleByteTextIsReadByCharacter) {
    if (!IsValidCodePage(932)) GTEST_SKIP() << "IsValidCodePage: no code page 932";
    // 0x95 0x5C is one character of code page 932, whose second byte is
    // the byte of '\'.
    const std::string share = "\\\\server\\\x95\x5c";
    EXPECT_TRUE(is_share_root_ansi(share, 932));
    // Under 1252 every byte is its own character, so the 0x5C byte is read as a separator and the
    // answer flips to false.
    EXPECT_FALSE(is_share_root_ansi(share, 1252));
    // Index 8 is the backslash after "server" (2 + 6 bytes); the 0x5C at index 10 is the trail
    // byte of 0x95 and is skipped.
    EXPECT_EQ(find_last_separator_ansi(share, 932), 8u);
    EXPECT_TRUE(is_share_root_ansi("\\\\server\\share", 932));
    // A component below the share makes the path more than a share root.
    EXPECT_FALSE(is_share_root_ansi("\\\\server\\share\\dir", 932));
}

TEST_F(Win9xDirTest, ListsCreatesAndRemovesEntriesByTheirUtf16Names) {
    EXPECT_TRUE(Listing().empty());
    MakeFile(L"caf\u00e9.txt");
    folder->create_dir(L"Sub", nullptr);
    ASSERT_TRUE(folder->is_ok()) << std::hex << CodeOf(*folder);
    EXPECT_EQ(Listing(), (std::vector<std::wstring>{L"Sub", L"caf\u00e9.txt"}));

    // Lookup ignores case, also for the 1252 pair 0xE9 and 0xC9.
    file_object_ptr<i_dir::iterator> entry(folder->find_by_name(L"CAF\u00c9.TXT"));
    ASSERT_TRUE(entry) << std::hex << CodeOf(*folder);
    EXPECT_EQ(entry->kind(), entry_kind::file);
    // 4 bytes is the length of "data" that MakeFile writes.
    EXPECT_EQ(entry->size(), 4u);
    EXPECT_EQ(entry->link_count(), 1u);
    // A 9x entry reports one link and no owner.
    EXPECT_EQ(entry->owner(), nullptr);
    file_object_ptr<i_dir::iterator> sub(folder->find_by_name(L"sub"));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->kind(), entry_kind::dir);

    // The identifier carries the ANSI name, by which the entry is found again.
    std::unique_ptr<file_identifier> id(entry->identifier());
    ASSERT_TRUE(id);
    // data() holds the ANSI name bytes that find_by_identifier uses to find the entry again.
    const auto* own = dynamic_cast<const the_identifier*>(id.get());
    ASSERT_TRUE(own && own->data());
    EXPECT_STREQ(static_cast<const char*>(own->data()), "caf\xe9.txt");
    file_object_ptr<i_dir::iterator> again(folder->find_by_identifier(id.get()));
    ASSERT_TRUE(again);
    EXPECT_STREQ(again->name(), L"caf\u00e9.txt");
    // Built from the wide name, the ANSI bytes and a byte count: 8 characters plus the terminator
    // give 9; "other" gives 5 + 1 = 6.
    the_identifier upper(L"CAF\u00c9.TXT", "CAF\xc9.TXT", 9);
    the_identifier other(L"other", "other", 6);
    // Names equal but for case compare as 0; "caf..." sorts before "other" and gives -1.
    EXPECT_EQ(folder->compare_identifiers(id.get(), &upper), 0);
    EXPECT_EQ(folder->compare_identifiers(id.get(), &other), -1);
    EXPECT_TRUE(folder->names_equal(L"caf\u00e9", L"CAF\u00c9", 4));
    // No folding of accents: 'e' and U+00E9 stay different.
    EXPECT_FALSE(folder->names_equal(L"cafe", L"caf\u00e9", 4));
    // Both would be "?" in ANSI.
    EXPECT_FALSE(folder->names_equal(L"\u4e2d", L"\u6587", 1));
    the_identifier lossy_a(L"\u4e2d"), lossy_b(L"\u6587");
    // Identifiers built from wide names alone, whose ANSI forms would both be lossy, give -2
    // rather than the 0 of a match.
    EXPECT_EQ(folder->compare_identifiers(&lossy_a, &lossy_b), -2);

    folder->move(L"caf\u00e9.txt", L"moved.txt");
    ASSERT_TRUE(folder->is_ok()) << std::hex << CodeOf(*folder);
    folder->delete_file(L"moved.txt");
    // Created as "Sub" and removed as "sub", which relies on case-blind names.
    folder->remove_dir(L"sub");
    EXPECT_TRUE(folder->is_ok());
    EXPECT_TRUE(Listing().empty());
}

// An identifier's ANSI bytes are read no further than its byte count, also
// when they hold no terminator (in fs_tests the bytes after every block are
// not 0).
TEST_F(Win9xDirTest, IdentifiersAreReadByTheirByteCount) {
    MakeFile(L"one.txt");
    // The byte count 7 leaves out any terminator, so the lookup must stop at the count.
    const the_identifier unterminated(L"one.txt", "one.txt", 7);
    file_object_ptr<i_dir::iterator> found(folder->find_by_identifier(&unterminated));
    ASSERT_TRUE(found) << std::hex << CodeOf(*folder);
    EXPECT_STREQ(found->name(), L"one.txt");
    std::unique_ptr<file_identifier> listed(found->identifier());
    const the_identifier upper(L"ONE.TXT", "ONE.TXT", 7);
    EXPECT_EQ(folder->compare_identifiers(listed.get(), &upper), 0);
    // With the arguments swapped, the comparison still gives 0.
    EXPECT_EQ(folder->compare_identifiers(&upper, &unterminated), 0);
}

TEST_F(Win9xDirTest, FindFailuresLeaveTheNtCodes) {
    // A name that is not found leaves EndOfFile, not a general error.
    EXPECT_EQ(folder->find_by_name(L"missing"), nullptr);
    EXPECT_EQ(CodeOf(*folder), Common::EndOfFile);
    // A wildcard in the name is refused as OpenError instead of being used as a pattern.
    EXPECT_EQ(folder->find_by_name(L"a*b"), nullptr);
    EXPECT_EQ(CodeOf(*folder), Common::OpenError);
    // A name under a folder that does not exist also gives OpenError.
    EXPECT_EQ(folder->find_by_name(L"missing\\x"), nullptr);
    EXPECT_EQ(CodeOf(*folder), Common::OpenError);
}

TEST_F(Win9xDirTest, SelfEntryAndDriveEntries) {
    // The self entry is named by the scratch folder's last component.
    file_object_ptr<i_dir::iterator> self(folder->self_entry());
    ASSERT_TRUE(self) << std::hex << CodeOf(*folder);
    // scratch ends in '\', which is dropped before rfind finds the separator before the last
    // component.
    const std::wstring trimmed = scratch.substr(0, scratch.size() - 1);
    EXPECT_STREQ(self->name(), trimmed.substr(trimmed.rfind(L'\\') + 1).c_str());
    EXPECT_EQ(self->kind(), entry_kind::dir);

    // From the root, drives are entries named by letter and colon.
    file_object_ptr<i_dir::iterator> drive(root.find_by_name(L"C:"));
    ASSERT_TRUE(drive);
    EXPECT_STREQ(drive->name(), L"C:");
    file_object_ptr<i_dir::iterator> drives(root.list_entries());
    ASSERT_TRUE(drives);
    EXPECT_TRUE(drives->is_ok());
}

// Paths longer than 260 bytes in ANSI, and names whose ANSI form would be
// another name ('?' is also a wildcard; full-width dots and '\' may become
// "..\"), fail before any system call with the operation's code.
TEST_F(Win9xDirTest, PathsThatDoNotConvertFailBeforeAnySystemCall) {
    // The existing file serves as the move source and shows that no other entry appears.
    MakeFile(L"xa.txt");
    // A name of the longest length a component may have: behind the
    // scratch folder's path it takes the path past 260 bytes.
    const std::wstring longest(255, L'n');
    // Precondition: without this the 255-character name would not pass the 260-byte limit.
    ASSERT_GT(scratch.size() + longest.size(), 260u);
    // Too long, a character that code page 1252 cannot hold, and full-width dots with a full-width
    // backslash.
    const std::wstring names[] = {longest, L"x\u4e2d.txt", L"\uff0e\uff0e\uff3cout.txt"};
    const struct {
        const char* what;
        void (*run)(win9x_dir&, const wchar_t*);
        uint32_t code;
    } cases[] = {
        {"open", [](win9x_dir& f, const wchar_t* n) { delete f.open_file_by_name(n, false); }, Common::OpenError},
        {"create", [](win9x_dir& f, const wchar_t* n) { delete f.create_file(n, false, nullptr); },
         Common::CreateError},
        {"create dir", [](win9x_dir& f, const wchar_t* n) { f.create_dir(n, nullptr); }, Common::CreateError},
        {"delete", [](win9x_dir& f, const wchar_t* n) { f.delete_file(n); }, Common::DeleteError},
        {"remove", [](win9x_dir& f, const wchar_t* n) { f.remove_dir(n); }, Common::DeleteError},
        {"move", [](win9x_dir& f, const wchar_t* n) { f.move(L"xa.txt", n); }, Common::RenameError},
        {"find", [](win9x_dir& f, const wchar_t* n) { delete f.find_by_name(n); }, Common::OpenError},
        {"attributes", [](win9x_dir& f, const wchar_t* n) { f.set_attributes(n, 0); }, Common::CreateError},
    };
    // Each of the 3 names meets each of the 8 operations: 24 runs, each expected to fail with its
    // operation's code.
    for (const std::wstring& name : names) {
        for (const auto& c : cases) {
            // The trace names the operation and the name's length, which tells the three names
            // apart.
            SCOPED_TRACE(testing::Message() << c.what << " " << name.size());
            c.run(*folder, name.c_str());
            EXPECT_EQ(CodeOf(*folder), c.code);
            // No label and no recorded cause: the failure comes from the conversion, not from a
            // system call's error.
            EXPECT_EQ(LabelOf(folder->last_error), nullptr);
            EXPECT_EQ(folder->last_error.GetCause().Record(), nullptr);
        }
    }
    // Only xa.txt remains: the move left it and nothing was created.
    EXPECT_EQ(Listing(), std::vector<std::wstring>{L"xa.txt"});
    // The full-width "..\" produced no file in the scratch folder's parent.
    EXPECT_FALSE(fixtures::Exists(scratch + L"..\\out.txt"));
}

TEST_F(Win9xDirTest, NtOnlyOperationsAndRequestsAreNotSupported) {
    folder->create_hard_link(L"a", L"b");
    EXPECT_EQ(CodeOf(*folder), Common::NotSupported);
    // clear_error resets the code, so each expectation reads only the code of the call just made.
    folder->clear_error();
    folder->create_junction(L"a", L"C:\\", 0, 0);
    EXPECT_EQ(CodeOf(*folder), Common::NotSupported);
    folder->clear_error();
    folder->set_security(L"a", nullptr);
    EXPECT_EQ(CodeOf(*folder), Common::NotSupported);
    const uint32_t codes[] = {control_code::backup_item, control_code::restore_item, control_code::set_security_blob,
                              control_code::set_compression, control_code::set_encryption};
    for (const uint32_t code : codes) {
        // The base is followed by eight zeroed words, so a handler reading past the base still
        // reads within the object.
        struct {
            control_request base;
            uintptr_t words[8];
        } request{};
        request.base.code = code;
        folder->clear_error();
        folder->control(request.base);
        EXPECT_EQ(CodeOf(*folder), Common::NotSupported) << std::hex << code;
    }
}

TEST_F(Win9xDirTest, RenameAtRebootAddsShortNamesToWininit) {
    const fixtures::SavedRenameList saved;
    std::vector<std::string> expected = fixtures::RenameLines();
    // Each request adds its line; a second deletion keeps the first.
    for (const wchar_t* name : {L"doomed file.txt", L"second doomed.txt"}) {
        MakeFile(name);
        // A null target asks for deletion at the next start, written as a "NUL=" line.
        rename_at_reboot_request request{};
        request.code = control_code::rename_at_reboot;
        request.from = name;
        request.to = nullptr;
        folder->control(request);
        ASSERT_TRUE(folder->is_ok()) << std::hex << CodeOf(*folder);
        std::string from;
        char short_from[MAX_PATH] = {};
        ASSERT_TRUE(folder->ansi_path(from, name));
        // The expected line uses the short form of the file's ANSI path, got from the system.
        ASSERT_GT(GetShortPathNameA(from.c_str(), short_from, MAX_PATH), 0u);
        expected.push_back(std::string("NUL=") + short_from);
    }
    EXPECT_EQ(fixtures::RenameLines(), expected);

    rename_at_reboot_request request{};
    request.code = control_code::rename_at_reboot;
    request.from = L"doomed file.txt";

    // The target must exist already; the system's error gives the code.
    request.to = L"missing target";
    folder->control(request);
    EXPECT_EQ(CodeOf(*folder), Common::FileNotFound);
    EXPECT_EQ(folder->last_error.Record()->moduleId, 0xCC94A88Eu);
    EXPECT_STREQ(LabelOf(folder->last_error), "GetShortPathNameA");
    // A UNC source is refused with RenameError and no label.
    request.from = L"\\\\server\\share\\x";
    folder->control(request);
    EXPECT_EQ(CodeOf(*folder), Common::RenameError);
    EXPECT_EQ(LabelOf(folder->last_error), nullptr);
    // Neither failure added a line.
    EXPECT_EQ(fixtures::RenameLines(), expected);
}

// A drive cannot be renamed or deleted at the next start: its line would
// never be carried out.
TEST_F(Win9xDirTest, RenameAtRebootRefusesSharesAndRoots) {
    const fixtures::SavedRenameList saved;
    const std::vector<std::string> before = fixtures::RenameLines();
    MakeFile(L"f.txt");
    // The helper tries the share and root cases and checks that each is refused.
    fs_fixtures::ExpectRebootRenamesRefused(*folder);
    EXPECT_EQ(fixtures::RenameLines(), before);
}

TEST_F(Win9xDirTest, VolumeAnswers) {
    // The scratch folder lies on a fixed drive.
    EXPECT_EQ(folder->volume_kind(), entry_kind::fixed_drive);
    const DWORD drives = GetLogicalDrives();
    wchar_t missing = 0;
    // Bit n of GetLogicalDrives is drive 'A' + n, e.g. Z is bit 25; the scan takes the highest
    // unused letter from Z down to D.
    for (wchar_t letter = L'Z'; letter > L'C' && !missing; --letter)
        if (!(drives & (1u << (letter - L'A')))) missing = letter;
    ASSERT_NE(missing, 0);
    win9x_dir absent(std::wstring(1, missing) + L":\\");
    // A letter with no drive behind it gives unknown_drive.
    EXPECT_EQ(absent.volume_kind(), entry_kind::unknown_drive);

    file_system_name_request name{};
    name.code = control_code::get_file_system_name;
    folder->control(name);
    EXPECT_TRUE(folder->is_ok());
    EXPECT_STREQ(name.name, L"NTFS");
    EXPECT_EQ(folder->sector_size(), 512u);
}

TEST_F(Win9xDirTest, DiskSpaceFromClusterCountsWhenTheExCallIsMissing) {
    uint64_t total = 0, total_free = 0, available = 0;
    folder->disk_space(&total, &total_free, &available);
    ASSERT_TRUE(folder->is_ok()) << std::hex << CodeOf(*folder);
    EXPECT_GT(total, 0u);
    EXPECT_GE(total, total_free);
    const uint64_t ex_total = total;

    // While without_ex lives, the Ex entry is null, so disk_space must work from cluster counts.
    auto without_ex = replace_entry(win9x_entry().get_disk_free_space_ex,
                                    static_cast<decltype(win9x_entry().get_disk_free_space_ex)>(nullptr));
    folder->disk_space(&total, &total_free, &available);
    ASSERT_TRUE(folder->is_ok()) << std::hex << CodeOf(*folder);
    EXPECT_GT(total, 0u);
    // From cluster counts, free and available space come out as the same value.
    EXPECT_EQ(total_free, available);
    // Volumes larger than the cluster counts reach are cut, never enlarged.
    EXPECT_LE(total, ex_total);
}

TEST_F(Win9xDirTest, TempFolderAndModulePathAreReadInAnsi) {
    // The temp folder's path is compared with GetTempPathW's by length only.
    file_object_ptr<i_dir> temp(folder->open_special_dir(entry_kind::temp));
    ASSERT_TRUE(temp) << std::hex << CodeOf(*folder);
    wchar_t expected[MAX_PATH];
    GetTempPathW(MAX_PATH, expected);
    EXPECT_TRUE(dynamic_cast<win9x_dir*>(temp.get()));
    EXPECT_EQ(std::wstring(temp->system_path()).size(), std::wstring(expected).size());

    wchar_t module[MAX_PATH];
    // expected is reused for the module's wide path.
    GetModuleFileNameW(nullptr, expected, MAX_PATH);
    EXPECT_EQ(folder->module_file_name(module, MAX_PATH), static_cast<int>(std::wstring(expected).size()));
    EXPECT_STREQ(module, expected);
    // A 4-character buffer is too short: the result is 0 and the buffer is left as an empty
    // string.
    EXPECT_EQ(folder->module_file_name(module, 4), 0);
    EXPECT_EQ(module[0], 0);
}

TEST_F(Win9xDirTest, ConvertFindDataRefusesANameWithoutTerminator) {
    MakeFile(L"one.txt");
    std::string pattern;
    ASSERT_TRUE(folder->ansi_path(pattern, L"one.txt"));
    // The iterator is built directly from the ANSI pattern to reach convert_find_data.
    win9x_dir::iterator entries(*folder, pattern);
    ASSERT_TRUE(entries.is_ok());
    WIN32_FIND_DATAA data{};
    // cFileName is filled with 'a' and holds no terminator, so the conversion must refuse it and
    // leave the name empty.
    std::memset(data.cFileName, 'a', sizeof data.cFileName);
    EXPECT_FALSE(entries.convert_find_data(data));
    EXPECT_STREQ(entries.name(), L"");
}

// The network as the tests play it: what the system was asked.
struct network_log {
    std::string remote, local, user;
    DWORD flags = 0;
};
network_log the_log;
DWORD the_query_answer;
DWORD the_add_answer;

DWORD WINAPI fake_universal_name(LPCSTR, DWORD, LPVOID buffer, LPDWORD size) {
    // Static, so the pointers stored in the caller's buffer stay valid after the return.
    static char connection[] = "\\\\server\\remembered";
    auto* info = static_cast<REMOTE_NAME_INFOA*>(buffer);
    // A buffer too small for the structure gets ERROR_MORE_DATA and is not written.
    if (*size < sizeof *info) return ERROR_MORE_DATA;
    info->lpUniversalName = connection;
    info->lpConnectionName = connection;
    info->lpRemainingPath = nullptr;
    // The fields are filled even when the answer is an error, so a case can get a remembered
    // connection together with ERROR_CONNECTION_UNAVAIL.
    return the_query_answer;
}

DWORD WINAPI fake_add_connection(HWND, LPNETRESOURCEA resource, LPCSTR, LPCSTR user, DWORD flags) {
    // Null names are logged as empty, so a run with no add call leaves remote "".
    the_log.remote = resource->lpRemoteName ? resource->lpRemoteName : "";
    the_log.local = resource->lpLocalName ? resource->lpLocalName : "";
    the_log.user = user ? user : "";
    the_log.flags = flags;
    return the_add_answer;
}

// Fills the stack below the caller with a pattern, so that a buffer read
// before it was written shows.
__attribute__((noinline)) void dirty_stack() {
    // volatile keeps the stores from being dropped as unused.
    volatile unsigned char junk[4096];
    for (unsigned char& byte : const_cast<unsigned char(&)[4096]>(junk)) byte = 0xAB;
}

// Fails without writing to the buffer, so get_connection_name_ansi must not read it.
DWORD WINAPI silent_universal_name(LPCSTR, DWORD, LPVOID, LPDWORD) { return ERROR_CONNECTION_UNAVAIL; }

TEST_F(Win9xDirTest, ConnectionNameOfAnAnswerThatWritesNothingIsEmpty) {
    auto query = replace_entry(win9x_entry().get_universal_name, &silent_universal_name);
    std::string name = "stale";
    // Without this the buffer could hold zeros by chance, and the empty result would prove
    // nothing.
    dirty_stack();
    EXPECT_EQ(get_connection_name_ansi("Q:", &name), static_cast<uint32_t>(ERROR_CONNECTION_UNAVAIL));
    // The stale value is cleared on failure.
    EXPECT_EQ(name, "");
}

TEST_F(Win9xDirTest, ConnectNetworkAsksForTheShareInAnsi) {
    auto query = replace_entry(win9x_entry().get_universal_name, &fake_universal_name);
    auto add = replace_entry(win9x_entry().add_connection3, &fake_add_connection);
    // Six cases: a UNC folder reaches its share; a server alone reaches the server; an unavailable
    // Q: reconnects the remembered share to Q:; a connected Q: adds nothing; a Q: that is not
    // connected gives OpenError; an access-denied add gives AccessDenied.
    const struct {
        const wchar_t* path;
        DWORD query_answer, add_answer;
        uint32_t code;
        const char* remote;
        const char* local;
    } cases[] = {
        {L"\\\\server\\share\\dir\\", 0, 0, 0, "\\\\server\\share", ""},
        {L"\\\\server\\", 0, 0, 0, "\\\\server", ""},
        {L"Q:\\dir\\", ERROR_CONNECTION_UNAVAIL, 0, 0, "\\\\server\\remembered", "Q:"},
        {L"Q:\\", 0, 0, 0, "", ""},  // connected already: nothing is added
        {L"Q:\\", ERROR_NOT_CONNECTED, 0, Common::OpenError, "", ""},
        {L"\\\\server\\share\\", 0, ERROR_ACCESS_DENIED, Common::AccessDenied, "\\\\server\\share", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + std::wcslen(c.path)));
        // The log and both answers are reset, so one case's call cannot satisfy the next.
        the_log = network_log();
        the_query_answer = c.query_answer;
        the_add_answer = c.add_answer;
        win9x_dir share(c.path);
        share.connect_network(L"us\u00e9r", nullptr, nullptr);
        EXPECT_EQ(CodeOf(share), c.code);
        EXPECT_EQ(the_log.remote, c.remote);
        EXPECT_EQ(the_log.local, c.local);
        // The user is checked only when an add was made.
        if (!the_log.remote.empty()) {
            EXPECT_EQ(the_log.user, "us\xe9r");
        }
    }
}

}  // namespace
