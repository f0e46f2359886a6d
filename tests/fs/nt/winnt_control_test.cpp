/*
 * Tests a folder object's control requests and its link resolution against the scratch folder from
 * the fixture. Rename-at-reboot requests are checked by reading the system's pending-rename
 * registry value and then removing the scratch folder's entries from it again. Backup and restore
 * are checked by the path their errors record. Encryption, compression and final-path lookups go
 * through fakes put into nt_entry() slots with replace_entry, and each fake records its calls in a
 * global that the test reads afterwards. The caller owns both parts that resolve_link returns, so
 * each test wraps them in file_object_ptr and unique_ptr.
 */
#include "fs/nt/winnt_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fs/nt/winnt_dir.h"
#include "fs/win32/nt_native.h"
#include "fs/win32/win32_file.h"
#include "tests/fs/win32_fixtures.h"

namespace {

using fs_fixtures::CodeOf;
using fs_fixtures::LabelOf;
using fs_fixtures::replace_entry;

using WinntControlTest = fs_fixtures::ScratchFolderTest;

// The system's list of renames due at the next start: pairs of native
// paths, an empty second one for a deletion.
const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

// Reads the value in two calls: the first asks only for its size in bytes, the second fills the
// buffer. A missing key or an empty value gives an empty list.
std::vector<std::wstring> PendingRenames() {
    std::vector<std::wstring> entries;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return entries;
    DWORD type = 0, bytes = 0;
    std::wstring data;
    if (RegQueryValueExW(key, kPendingRenames, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && bytes != 0) {
        // One spare wchar_t beyond the reported size, so that a value whose byte count is odd
        // still fits in the buffer.
        data.resize(bytes / sizeof(wchar_t) + 1);
        RegQueryValueExW(key, kPendingRenames, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &bytes);
        // Trims the string to the bytes actually returned, terminating zeros included, so that the
        // parse below sees only real data.
        data.resize(bytes / sizeof(wchar_t));
    }
    RegCloseKey(key);
    // REG_MULTI_SZ: strings ended by 0, the list by one more 0.
    for (size_t at = 0; at < data.size();) {
        const size_t end = data.find(L'\0', at);
        // Stops at a string with no terminator, or at the empty string that ends the list; an
        // empty string with data after it is kept as a deletion's target. Example "a\0\0\0" (size
        // 4): "a" at 0, "" at 2 (3 < 4, kept), then at 3 the end is 3 and 4 >= 4, so the loop
        // stops with the pair ("a", "").
        if (end == std::wstring::npos || (end == at && end + 1 >= data.size())) break;
        entries.push_back(data.substr(at, end - at));
        at = end + 1;
    }
    return entries;
}

// Takes the entries that name the scratch folder out of the list again, so
// that no later start of the test system acts on them.
void ForgetPendingRenamesUnder(const std::wstring& folder) {
    // Works pair by pair: each source that contains folder is dropped together with its target,
    // and the rest is written back. If the key cannot be opened for writing, it returns and leaves
    // the value unchanged.
    std::vector<std::wstring> kept;
    const std::vector<std::wstring> entries = PendingRenames();
    // Stepping by two keeps each source with its own target; a last entry without a partner is not
    // copied.
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        if (entries[i].find(folder) != std::wstring::npos) continue;
        kept.push_back(entries[i]);
        kept.push_back(entries[i + 1]);
    }
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    // When no pair is left, the value is deleted rather than written as an empty list.
    if (kept.empty()) {
        RegDeleteValueW(key, kPendingRenames);
    } else {
        std::wstring data;
        for (const auto& entry : kept) data += entry + L'\0';
        data += L'\0';
        // The size is given in bytes and includes every terminator, the list's final zero as well.
        RegSetValueExW(key, kPendingRenames, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

// The source must end with from, so a native prefix in front of the stored path still matches. An
// empty to matches only an empty target (a deletion); any other to must appear somewhere in the
// target.
bool Listed(const std::vector<std::wstring>& entries, const std::wstring& from, const std::wstring& to) {
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        const std::wstring& target = entries[i + 1];
        const bool same_target = to.empty() ? target.empty() : target.find(to) != std::wstring::npos;
        if (entries[i].size() >= from.size() &&
            entries[i].compare(entries[i].size() - from.size(), from.size(), from) == 0 && same_target)
            return true;
    }
    return false;
}

// A trailing '\' on the name is dropped, and a null target makes a deletion. The relative target
// is stored under the folder's own path.
TEST_F(WinntControlTest, RenameAndDeleteAtReboot) {
    MakeFile(L"doomed.txt", "x");
    MakeFile(L"moved.txt", "y");
    rename_at_reboot_request request{};
    request.code = control_code::rename_at_reboot;
    request.from = L"doomed.txt\\";
    request.to = nullptr;
    folder->control(request);
    ASSERT_TRUE(folder->is_ok()) << std::hex << CodeOf(*folder);
    request.from = L"moved.txt";
    request.to = L"sub\\renamed.txt";
    folder->control(request);
    ASSERT_TRUE(folder->is_ok()) << std::hex << CodeOf(*folder);

    // The list is read first and the scratch entries are removed from the registry before the
    // checks, so the checks run on the copy taken here.
    const std::vector<std::wstring> pending = PendingRenames();
    // The scratch path's trailing '\' is cut off, so that both entries contain the text that is
    // matched.
    ForgetPendingRenamesUnder(scratch.substr(0, scratch.size() - 1));
    EXPECT_TRUE(Listed(pending, scratch + L"doomed.txt", L"")) << "deletion";
    EXPECT_TRUE(Listed(pending, scratch + L"moved.txt", scratch + L"sub\\renamed.txt")) << "rename";
}

TEST_F(WinntControlTest, RenameAtRebootRefusesSharesAndEmptyTargets) {
    // The whole list is compared before and after, so a refused request may not add, drop or
    // reorder any entry.
    const std::vector<std::wstring> before = PendingRenames();
    fs_fixtures::ExpectRebootRenamesRefused(*folder);
    EXPECT_EQ(PendingRenames(), before);
}

// Reads the "Path" field of the error's record, or gives null when the error has no record.
const wchar_t* PathOf(const Common::Error& error) {
    return error.Record() ? error.Record()->routines->GetWideField(error.Record(), "Path") : nullptr;
}

// Without a container the backup and the restore fail at once, naming the
// path they were given: the entry's long path, or the folder's.
TEST_F(WinntControlTest, BackupAndRestoreGetTheEntrysLongPath) {
    // The long form of the scratch folder, which is the form the recorded paths take.
    const std::wstring long_scratch = L"\\\\?\\" + scratch;
    const the_identifier entry(L"item.txt");
    backup_item_request backup{};
    backup.code = control_code::backup_item;
    backup.entry = &entry;
    folder->control(backup);
    EXPECT_EQ(CodeOf(*folder), Common::BackupFailed);
    EXPECT_STREQ(PathOf(folder->last_error), (long_scratch + L"item.txt").c_str());

    restore_item_request restore{};
    restore.code = control_code::restore_item;
    folder->control(restore);
    EXPECT_EQ(CodeOf(*folder), Common::RestoreFailed);
    // A restore without a name records the folder itself, without its trailing '\'.
    EXPECT_STREQ(PathOf(folder->last_error), long_scratch.substr(0, long_scratch.size() - 1).c_str());

    // A name with a '|' fails as CreateError, and no path is recorded for it.
    restore.name = L"bad|name";
    folder->control(restore);
    EXPECT_EQ(CodeOf(*folder), Common::CreateError);
    EXPECT_EQ(PathOf(folder->last_error), nullptr);
    // An identifier of another kind cannot be turned into a path, so backup fails with OpenError
    // and records no path.
    struct foreign : file_identifier {
        file_identifier* clone() const override { return new foreign; }
    } other;
    backup.entry = &other;
    folder->control(backup);
    EXPECT_EQ(CodeOf(*folder), Common::OpenError);
    EXPECT_EQ(PathOf(folder->last_error), nullptr);
}

// The fakes have fixed WINAPI signatures and no context argument, so they record into this global.
// answer sets what both fakes return.
struct encryption_calls {
    std::vector<std::wstring> encrypted, decrypted;
    BOOL answer = TRUE;
} crypt;

BOOL WINAPI fake_encrypt(LPCWSTR path) {
    crypt.encrypted.push_back(path);
    // Sets the last error on failure, which the folder turns into AccessDenied.
    if (!crypt.answer) SetLastError(ERROR_ACCESS_DENIED);
    return crypt.answer;
}

BOOL WINAPI fake_decrypt(LPCWSTR path, DWORD reserved) {
    // The decrypt call must always be passed 0 as its second argument.
    EXPECT_EQ(reserved, 0u);
    crypt.decrypted.push_back(path);
    return crypt.answer;
}

TEST_F(WinntControlTest, Encryption) {
    auto encrypt = replace_entry(nt_entry().encrypt_file, fake_encrypt);
    auto decrypt = replace_entry(nt_entry().decrypt_file, fake_decrypt);
    set_encryption_request request{};
    request.code = control_code::set_encryption;
    request.name = L"secret.txt";
    request.encrypt = 1;
    folder->control(request);
    EXPECT_TRUE(folder->is_ok());
    request.encrypt = 0;
    folder->control(request);
    EXPECT_TRUE(folder->is_ok());
    // Both calls receive the long path of the name inside the scratch folder.
    const std::wstring expected = L"\\\\?\\" + scratch + L"secret.txt";
    EXPECT_EQ(crypt.encrypted, std::vector<std::wstring>{expected});
    EXPECT_EQ(crypt.decrypted, std::vector<std::wstring>{expected});

    crypt.answer = FALSE;
    request.encrypt = 1;
    folder->control(request);
    EXPECT_EQ(CodeOf(*folder), Common::AccessDenied);
    // The error's label names the system call that failed.
    EXPECT_STREQ(LabelOf(folder->last_error), "EncryptFileW");

    // An empty decrypt slot makes decryption NotSupported.
    auto no_decrypt = replace_entry(nt_entry().decrypt_file, decltype(nt_entry().decrypt_file){});
    request.encrypt = 0;
    folder->control(request);
    EXPECT_EQ(CodeOf(*folder), Common::NotSupported);
    // The decrypt slot is still empty, yet the code is OpenError, so a bad name is rejected before
    // the missing call matters.
    request.name = L"bad|name";
    folder->control(request);
    EXPECT_EQ(CodeOf(*folder), Common::OpenError);
}

struct compression_calls {
    std::vector<USHORT> states;
} compression;

// Accepts only FSCTL_SET_COMPRESSION with a single USHORT as input, and records the compression
// state it asks for.
BOOL WINAPI fake_compression(HANDLE, DWORD code, LPVOID input, DWORD input_size, LPVOID, DWORD, LPDWORD returned,
                             LPOVERLAPPED) {
    EXPECT_EQ(code, static_cast<DWORD>(FSCTL_SET_COMPRESSION));
    EXPECT_EQ(input_size, sizeof(USHORT));
    compression.states.push_back(*static_cast<USHORT*>(input));
    *returned = 0;
    return TRUE;
}

TEST_F(WinntControlTest, CompressionOfTheFolder) {
    auto control = replace_entry(nt_entry().device_io_control, fake_compression);
    compression_request request{};
    request.code = control_code::set_compression;
    // Any nonzero value asks for COMPRESSION_FORMAT_DEFAULT and zero asks for
    // COMPRESSION_FORMAT_NONE, as the check at the end shows.
    request.compress = 7;
    folder->control(request);
    EXPECT_TRUE(folder->is_ok()) << std::hex << CodeOf(*folder);
    request.compress = 0;
    folder->control(request);
    EXPECT_TRUE(folder->is_ok());
    EXPECT_EQ(compression.states, (std::vector<USHORT>{COMPRESSION_FORMAT_DEFAULT, COMPRESSION_FORMAT_NONE}));

    // For a folder that does not exist, opening fails at OpenFileW, so the fake is never called
    // and two states remain.
    auto missing = fs_fixtures::OpenFolder(scratch + L"missing\\");
    missing->control(request);
    EXPECT_STREQ(LabelOf(missing->last_error), "OpenFileW");
    EXPECT_EQ(compression.states.size(), 2u);
}

// A link: the system answers for the entry with another place.
std::wstring final_answer;

// Works like the system call: when units is too small it returns the size needed, terminator
// included; otherwise it copies the text and returns its length without the terminator.
DWORD WINAPI fake_final_path(HANDLE, LPWSTR path, DWORD units, DWORD) {
    if (final_answer.size() >= units) return static_cast<DWORD>(final_answer.size() + 1);
    final_answer.copy(path, final_answer.size());
    return static_cast<DWORD>(final_answer.size());
}

// Gives "(none)" when the identifier carries no name.
std::wstring NameOf(const file_identifier* identifier) {
    const wchar_t* name = win32_identifier_name(identifier);
    return name ? name : L"(none)";
}

TEST_F(WinntControlTest, ResolvesAnEntryToWhereItLives) {
    MakeFile(L"plain.txt", "p");
    const the_identifier plain(L"plain.txt");
    dir_entry_location where = folder->resolve_link(&plain, 0);
    file_object_ptr<i_dir> place(where.folder);
    std::unique_ptr<file_identifier> name(where.identifier);
    ASSERT_TRUE(place) << std::hex << CodeOf(*folder);
    // The comparison ignores case, because the system may spell the folder's path in a different
    // case.
    EXPECT_EQ(CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, place->system_path(), -1, scratch.c_str(), -1),
              CSTR_EQUAL)
        << place->system_path();
    EXPECT_EQ(NameOf(name.get()), L"plain.txt");

    // Without an identifier the folder itself is resolved: the folder and no
    // identifier.
    where = folder->resolve_link(nullptr, 0);
    place.reset(where.folder);
    ASSERT_TRUE(place) << std::hex << CodeOf(*folder);
    EXPECT_EQ(where.identifier, nullptr);
    EXPECT_EQ(CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, place->system_path(), -1, scratch.c_str(), -1),
              CSTR_EQUAL)
        << place->system_path();
}

// A name that does not exist lives, under its name, where the folder
// resolves to, with or without the system's final path; resolving never
// creates it.
TEST_F(WinntControlTest, AMissingNameResolvesToWhereItWouldLive) {
    // A nested name whose folder does not exist is also expected to stay whole, with the place
    // left at the scratch folder.
    const the_identifier missing(L"missing.txt");
    const the_identifier under_missing(L"nowhere\\x.txt");
    // The real slot is saved here, so the loop runs once with it and once with an empty slot.
    const auto final_path_call = nt_entry().get_final_path_name_by_handle;
    for (const auto call : {final_path_call, decltype(final_path_call){}}) {
        auto replaced = replace_entry(nt_entry().get_final_path_name_by_handle, call);
        for (const the_identifier* name : {&missing, &under_missing}) {
            SCOPED_TRACE(testing::Message() << (call ? "with" : "without") << " the final path, " << name->name());
            dir_entry_location where = folder->resolve_link(name, 0);
            file_object_ptr<i_dir> place(where.folder);
            std::unique_ptr<file_identifier> resolved(where.identifier);
            ASSERT_TRUE(place) << std::hex << CodeOf(*folder);
            EXPECT_TRUE(folder->is_ok());
            EXPECT_EQ(
                CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, place->system_path(), -1, scratch.c_str(), -1),
                CSTR_EQUAL)
                << place->system_path();
            EXPECT_EQ(NameOf(resolved.get()), name->name());
        }
    }
    // Resolving must not create the missing file.
    EXPECT_EQ(GetFileAttributesW((scratch + L"missing.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WinntControlTest, ResolvesALinkToItsTarget) {
    auto final_path = replace_entry(nt_entry().get_final_path_name_by_handle, fake_final_path);
    MakeFile(L"link.txt", "");
    final_answer = L"\\\\?\\" + scratch + L"elsewhere\\target.txt";
    const the_identifier link(L"link.txt");
    dir_entry_location where = folder->resolve_link(&link, 0);
    file_object_ptr<i_dir> place(where.folder);
    std::unique_ptr<file_identifier> name(where.identifier);
    ASSERT_TRUE(place);
    EXPECT_EQ(std::wstring(place->system_path()), scratch + L"elsewhere\\");
    EXPECT_EQ(NameOf(name.get()), L"target.txt");

    // An answer longer than MAX_PATH is read whole.
    const std::wstring deep = scratch + std::wstring(150, L'd') + L"\\" + std::wstring(150, L'e') + L"\\";
    // The scratch path plus 300 characters of folder names is longer than MAX_PATH. The fake
    // reports a larger size when the buffer is short, so this passes only if the folder asks again
    // with room enough.
    final_answer = L"\\\\?\\" + deep + L"target.txt";
    where = folder->resolve_link(&link, 0);
    place.reset(where.folder);
    name.reset(where.identifier);
    ASSERT_TRUE(place);
    EXPECT_EQ(std::wstring(place->system_path()), deep);
    EXPECT_EQ(NameOf(name.get()), L"target.txt");

    // An answer that does not fit is a failure, not a cut path.
    final_answer.assign(0x8000, L'a');
    where = folder->resolve_link(&link, 0);
    EXPECT_EQ(where.folder, nullptr);
    EXPECT_EQ(where.identifier, nullptr);
    EXPECT_EQ(CodeOf(*folder), Common::OpenError);

    // A foreign identifier names nothing here.
    struct foreign : file_identifier {
        file_identifier* clone() const override { return new foreign; }
    } other;
    where = folder->resolve_link(&other, 0);
    EXPECT_EQ(where.folder, nullptr);
    EXPECT_EQ(CodeOf(*folder), Common::OpenError);
}

// With an empty final-path slot, the entry stays in the scratch folder under its own name, whether
// or not it exists.
TEST_F(WinntControlTest, ResolvingWithoutTheFinalPathCallKeepsTheEntry) {
    auto absent =
        replace_entry(nt_entry().get_final_path_name_by_handle, decltype(nt_entry().get_final_path_name_by_handle){});
    const the_identifier entry(L"anything.txt");
    dir_entry_location where = folder->resolve_link(&entry, 0);
    file_object_ptr<i_dir> place(where.folder);
    std::unique_ptr<file_identifier> name(where.identifier);
    ASSERT_TRUE(place);
    EXPECT_EQ(std::wstring(place->system_path()), scratch);
    EXPECT_EQ(NameOf(name.get()), L"anything.txt");
}

}  // namespace
