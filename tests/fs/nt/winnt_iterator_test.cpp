/*
 * Tests the NT folder-iterator layer in two parts. The first part covers pure helpers: one
 * classifies an entry from its attribute bits and reparse tag, one decodes raw reparse data into a
 * target path, and others recognise share roots and take base names. The second part makes live
 * listings in the fixture's scratch folder. These walk an iterator with is_ok()/next() until the
 * code is Common::EndOfFile and check each field of each entry, plus the empty answers after the
 * end. Self entries and the computer root (an empty path) are checked too, and the drive-letter
 * listing is compared with GetLogicalDrives.
 */
#include "fs/nt/winnt_iterator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fs/nt/security_blob.h"
#include "fs/win32/win32_path.h"
#include "tests/fs/win32_fixtures.h"

namespace {

using fs_fixtures::CodeOf;
using fs_fixtures::LabelOf;
using fs_fixtures::OpenFolder;
using fs_fixtures::ScratchPath;

TEST(EntryKind, Table) {
    // Short names keep each row to one line; every row pairs an attribute mask and a reparse tag
    // with the entry_kind expected from entry_kind_of.
    constexpr DWORD dir = FILE_ATTRIBUTE_DIRECTORY, reparse = FILE_ATTRIBUTE_REPARSE_POINT,
                    offline = FILE_ATTRIBUTE_OFFLINE;
    struct {
        DWORD attributes;
        DWORD tag;
        int kind;
    } const cases[] = {
        {FILE_ATTRIBUTE_NORMAL, 0, entry_kind::file},
        {dir, 0, entry_kind::dir},
        {dir | reparse, IO_REPARSE_TAG_SYMLINK, entry_kind::dir_symlink},
        {reparse, IO_REPARSE_TAG_SYMLINK, entry_kind::file_symlink},
        {dir | reparse, IO_REPARSE_TAG_MOUNT_POINT, entry_kind::junction},
        // Offline does not turn a link into a folder that may be entered.
        {dir | reparse | offline, IO_REPARSE_TAG_MOUNT_POINT, entry_kind::junction},
        {dir | reparse | offline, IO_REPARSE_TAG_SYMLINK, entry_kind::dir_symlink},
        {reparse | offline, IO_REPARSE_TAG_SYMLINK, entry_kind::file_symlink},
        // Reparse points that are the folder's own data, not a name for
        // another place.
        {dir | reparse, 0x9000001A, entry_kind::dir},
        {reparse, IO_REPARSE_TAG_MOUNT_POINT, entry_kind::file},
        {dir, IO_REPARSE_TAG_SYMLINK, entry_kind::dir},  // the tag without the attribute
    };
    // Attributes and tag are printed in hex so a failing row can be told apart from the others.
    for (const auto& c : cases)
        EXPECT_EQ(entry_kind_of(c.attributes, c.tag), c.kind) << std::hex << c.attributes << " " << c.tag;
}

// Reparse data as the system answers FSCTL_GET_REPARSE_POINT.
std::vector<unsigned char> reparse_data(uint32_t tag, const std::wstring& substitute, uint32_t flags = 0) {
    const size_t names_at = tag == IO_REPARSE_TAG_SYMLINK ? 20 : 16;
    // The extra wide unit leaves a zero terminator after the name, zero-filled with every field
    // not written below.
    std::vector<unsigned char> data(names_at + (substitute.size() + 1) * 2, 0);
    std::memcpy(&data[0], &tag, 4);
    const uint16_t length = static_cast<uint16_t>(substitute.size() * 2);
    // Offset 10 holds the substitute name's byte length; its offset field at 8 and the data length
    // stay zero, so the name is read from names_at.
    std::memcpy(&data[10], &length, 2);
    if (tag == IO_REPARSE_TAG_SYMLINK) std::memcpy(&data[16], &flags, 4);
    // Exactly length bytes are copied, so an embedded zero inside substitute reaches the data, as
    // the row built from a 10-character string needs.
    std::memcpy(&data[names_at], substitute.c_str(), length);
    return data;
}

TEST(ReparseTarget, Table) {
    struct {
        uint32_t tag;
        std::wstring substitute;
        uint32_t flags;
        const wchar_t* expected;  // null: refused
    } const cases[] = {
        {IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\C:\\data", 0, L"C:\\data"},
        {IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\D:", 0, L"D:\\"},
        {IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\Volume{1234}\\", 0, L"\\\\?\\Volume{1234}\\"},
        {IO_REPARSE_TAG_SYMLINK, L"\\??\\UNC\\server\\share", 0, L"\\\\?\\UNC\\server\\share"},
        {IO_REPARSE_TAG_SYMLINK, L"..\\sibling", SYMLINK_FLAG_RELATIVE, L"..\\sibling"},
        {IO_REPARSE_TAG_SYMLINK, L"C:\\no\\prefix", 0, nullptr},
        {IO_REPARSE_TAG_MOUNT_POINT, std::wstring(L"\\??\\C:\\x\0y", 10), 0, L"C:\\x"},
        {0x80000017, L"\\??\\C:\\x", 0, nullptr},
    };
    for (const auto& c : cases) {
        const auto data = reparse_data(c.tag, c.substitute, c.flags);
        // Preset so that a success is seen to overwrite it.
        std::wstring target = L"unset";
        const bool ok = reparse_target_of(data.data(), data.size(), target);
        if (c.expected) {
            EXPECT_TRUE(ok) << testing::PrintToString(c.substitute);
            EXPECT_EQ(target, c.expected);
        } else {
            EXPECT_FALSE(ok) << testing::PrintToString(c.substitute);
        }
    }
}

TEST(ReparseTarget, DamagedDataIsNeverReadPastItsEnd) {
    const auto data = reparse_data(IO_REPARSE_TAG_SYMLINK, L"\\??\\C:\\target");
    std::wstring target;
    // Every cut of the data, and a name length past the end.
    for (size_t size = 0; size < data.size() - 2; ++size) {
        // With 48 bytes of data the sizes run from 0 to 45, so each cut loses part of the name
        // itself; a 46-byte cut would drop only the terminator, which the name length does not
        // count.
        std::vector<unsigned char> cut(data.begin(), data.begin() + size);
        EXPECT_FALSE(reparse_target_of(cut.data(), cut.size(), target)) << size;
    }
    auto lying = data;
    // Little-endian 0xFF, 0x7F makes the name length 0x7FFF = 32767 bytes, far past the 48 that
    // exist.
    lying[10] = 0xFF;
    lying[11] = 0x7F;
    EXPECT_FALSE(reparse_target_of(lying.data(), lying.size(), target));
    auto odd = data;
    // Setting the low bit turns the length 26 into 27, which is not a whole number of wide
    // characters.
    odd[10] |= 1;
    EXPECT_FALSE(reparse_target_of(odd.data(), odd.size(), target));
}

// A share root is exactly \\?\UNC\server\share with no further component. base_name answers the
// part after the last backslash, the whole string when there is none, and null for null.
TEST(ShareRootPath, Table) {
    EXPECT_TRUE(is_share_root_path(L"\\\\?\\UNC\\server\\share"));
    EXPECT_FALSE(is_share_root_path(L"\\\\?\\UNC\\server\\share\\dir"));
    EXPECT_FALSE(is_share_root_path(L"\\\\?\\UNC\\server"));
    EXPECT_FALSE(is_share_root_path(L"\\\\?\\C:\\a\\b"));
    EXPECT_STREQ(base_name(L"C:\\a\\b.txt"), L"b.txt");
    EXPECT_STREQ(base_name(L"plain"), L"plain");
    EXPECT_EQ(base_name(nullptr), nullptr);
}

using WinntIteratorTest = fs_fixtures::ScratchFolderTest;

// The scratch folder holds a 5-byte file, an empty file marked hidden, and a subfolder; each entry
// is checked field by field and its kind collected by name.
TEST_F(WinntIteratorTest, ListsEveryField) {
    MakeFile(L"five.txt", "12345");
    MakeFile(L"hidden.txt", "");
    folder->set_attributes(L"hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    folder->create_dir(L"sub", nullptr);
    ASSERT_TRUE(folder->is_ok());

    file_object_ptr<i_dir::iterator> entries(folder->list_entries());
    ASSERT_TRUE(entries);
    std::map<std::wstring, int> kinds;
    for (; entries->is_ok(); entries->next()) {
        const std::wstring name = entries->name();
        kinds[name] = entries->kind();
        // A fixed lower bound on both times, so a zero or unfilled time fails.
        EXPECT_GT(entries->last_write_time(), 1600000000000) << name;
        EXPECT_GT(entries->last_access_time(), 1600000000000) << name;
        // The all-ones value would mean the attributes were never read.
        EXPECT_NE(entries->attributes(), 0xFFFFFFFFu);
        EXPECT_EQ(entries->is_hidden(), name == L"hidden.txt");
        // Every listed entry here, files included, answers 1; share and drive entries answer 2 in
        // later tests.
        EXPECT_EQ(entries->subfolder_hint(), 1);
        EXPECT_EQ(entries->link_count(), 1u) << name;
        EXPECT_NE(entries->file_index(), 0u) << name;
        if (name == L"five.txt") {
            EXPECT_EQ(entries->size(), 5u);
            EXPECT_EQ(entries->stored_size(), 5u);
        }
        const wchar_t* owner = entries->owner();
        ASSERT_NE(owner, nullptr) << name;
        EXPECT_EQ(std::wstring(owner).compare(0, 4, L"S-1-"), 0) << owner;
        // The owner is fetched once per entry, so a second call answers the same pointer.
        EXPECT_EQ(entries->owner(), owner);  // cached for the entry
        std::unique_ptr<file_identifier> id(entries->identifier());
        // The identifier must be a the_identifier holding the entry's own name.
        auto* own = dynamic_cast<the_identifier*>(id.get() ? id.get() : nullptr);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(std::wstring(own->name()), name);
    }
    // Past the end the iterator keeps EndOfFile and answers a null name and zero size.
    EXPECT_EQ(CodeOf(*entries), Common::EndOfFile);
    EXPECT_EQ(entries->name(), nullptr);
    EXPECT_EQ(entries->size(), 0u);
    EXPECT_EQ(kinds,
              (std::map<std::wstring, int>{
                  {L"five.txt", entry_kind::file}, {L"hidden.txt", entry_kind::file}, {L"sub", entry_kind::dir}}));
}

// A plain file has no reparse target. Asking for one sets OpenError on the iterator, next() does
// not clear that error, and owner() then answers null.
TEST_F(WinntIteratorTest, PlainEntriesHaveNoReparseTarget) {
    MakeFile(L"plain.txt", "x");
    file_object_ptr<i_dir::iterator> entry(folder->find_by_name(L"plain.txt"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->reparse_target(), nullptr);
    EXPECT_EQ(CodeOf(*entry), Common::OpenError);
    entry->next();  // an error ends the iterator
    EXPECT_EQ(CodeOf(*entry), Common::OpenError);
    EXPECT_EQ(entry->owner(), nullptr);
}

// The get_security_blob control returns a blob that the caller frees with std::free. Its size is
// 16 bytes plus the sizes of all security_blob::entry_count parsed entries.
TEST_F(WinntIteratorTest, SecurityBlobOfTheCurrentEntry) {
    MakeFile(L"guarded.txt", "x");
    file_object_ptr<i_dir::iterator> entry(folder->find_by_name(L"guarded.txt"));
    ASSERT_TRUE(entry);
    get_security_blob_request request{};
    request.code = control_code::get_security_blob;
    entry->control(request);
    EXPECT_TRUE(entry->is_ok());
    ASSERT_NE(request.blob, nullptr);
    security_blob blob;
    EXPECT_FALSE(blob.parse(request.blob, request.blob_size).IsError());
    uint32_t carried = 16;
    for (int i = 0; i < security_blob::entry_count; ++i) carried += blob.at(i).size;
    EXPECT_EQ(request.blob_size, carried);  // every entry parsed back
    EXPECT_GT(request.blob_size, 16u);      // the owner at least is readable
    std::free(request.blob);

    // At the end of the listing nothing is answered, and the out fields say
    // so whatever the caller left in them.
    entry->next();
    get_security_blob_request after{};
    after.code = control_code::get_security_blob;
    // Junk values left by the caller must be overwritten with null and zero.
    after.blob = &after;
    after.blob_size = 77;
    entry->control(after);
    EXPECT_EQ(after.blob, nullptr);
    EXPECT_EQ(after.blob_size, 0u);
    EXPECT_EQ(CodeOf(*entry), Common::EndOfFile);
}

// Listing an empty folder still gives an iterator, but it starts at EndOfFile. An absent name
// answers null with EndOfFile on the folder. A name with a wildcard is refused as OpenError with
// no call label. Listing a missing folder fails with OpenError labelled FindFirstFileW.
TEST_F(WinntIteratorTest, EmptyFolderAndMissingEntries) {
    file_object_ptr<i_dir::iterator> entries(folder->list_entries());
    ASSERT_TRUE(entries);
    EXPECT_TRUE(folder->is_ok());
    EXPECT_EQ(CodeOf(*entries), Common::EndOfFile);
    EXPECT_EQ(entries->name(), nullptr);

    EXPECT_FALSE(file_object_ptr<i_dir::iterator>(folder->find_by_name(L"absent.txt")));
    EXPECT_EQ(CodeOf(*folder), Common::EndOfFile);
    EXPECT_FALSE(file_object_ptr<i_dir::iterator>(folder->find_by_name(L"a*b")));
    EXPECT_EQ(CodeOf(*folder), Common::OpenError);
    EXPECT_EQ(LabelOf(folder->last_error), nullptr);  // refused without a system call

    file_object_ptr<win32_dir> missing(folder->new_dir_object(L"missing"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(file_object_ptr<i_dir::iterator>(missing->list_entries()));
    EXPECT_EQ(CodeOf(*missing), Common::OpenError);
    EXPECT_STREQ(LabelOf(missing->last_error), "FindFirstFileW");
    EXPECT_FALSE(file_object_ptr<i_dir::iterator>(missing->find_by_name(L"x")));
    EXPECT_EQ(CodeOf(*missing), Common::OpenError);
}

// A folder's self entry carries its own name and the dir kind. A share path gives name "share",
// kind share and hint 2, and next() on it answers NotSupported. A drive root gives "C:" as a fixed
// drive. The empty path gives the computer entry with an empty name, which ends at next().
TEST_F(WinntIteratorTest, SelfEntries) {
    folder->create_dir(L"me", nullptr);
    file_object_ptr<win32_dir> me(folder->new_dir_object(L"me"));
    file_object_ptr<i_dir::iterator> self(me->self_entry());
    ASSERT_TRUE(self);
    EXPECT_STREQ(self->name(), L"me");
    EXPECT_EQ(self->kind(), entry_kind::dir);

    winnt_dir share(L"\\\\server\\share\\");
    file_object_ptr<i_dir::iterator> share_entry(share.self_entry());
    ASSERT_TRUE(share_entry);
    EXPECT_STREQ(share_entry->name(), L"share");
    EXPECT_EQ(share_entry->kind(), entry_kind::share);
    EXPECT_EQ(share_entry->subfolder_hint(), 2);
    std::unique_ptr<file_identifier> id(share_entry->identifier());
    ASSERT_TRUE(id);
    EXPECT_STREQ(static_cast<the_identifier*>(id.get())->name(), L"share");
    share_entry->next();
    EXPECT_EQ(CodeOf(*share_entry), Common::NotSupported);

    winnt_dir drive(L"C:\\");
    file_object_ptr<i_dir::iterator> drive_entry(drive.self_entry());
    ASSERT_TRUE(drive_entry);
    EXPECT_STREQ(drive_entry->name(), L"C:");
    EXPECT_EQ(drive_entry->kind(), entry_kind::fixed_drive);

    winnt_dir computer(L"");
    file_object_ptr<i_dir::iterator> computer_entry(computer.self_entry());
    ASSERT_TRUE(computer_entry);
    EXPECT_STREQ(computer_entry->name(), L"");
    EXPECT_EQ(computer_entry->kind(), entry_kind::computer);
    computer_entry->next();
    EXPECT_EQ(CodeOf(*computer_entry), Common::EndOfFile);
}

// Each drive entry is a letter and a colon with hint 2. Its identifier data starts with the narrow
// letter, a colon and a terminator, so 3 bytes are compared. Past the end the name is null and the
// kind is unknown_drive.
TEST(RootListing, DriveLettersAndTheirEnd) {
    winnt_dir computer(L"");
    file_object_ptr<i_dir::iterator> drives(computer.list_entries());
    ASSERT_TRUE(drives);
    std::wstring letters;
    for (; drives->is_ok(); drives->next()) {
        const std::wstring name = drives->name();
        ASSERT_EQ(name.size(), 2u);
        EXPECT_EQ(name[1], L':');
        letters += name[0];
        EXPECT_EQ(drives->subfolder_hint(), 2);
        std::unique_ptr<file_identifier> id(drives->identifier());
        ASSERT_TRUE(id);
        auto* own = static_cast<the_identifier*>(id.get());
        EXPECT_EQ(std::wstring(own->name()), name);
        EXPECT_EQ(std::memcmp(own->data(), (std::string(1, static_cast<char>(name[0])) + ":").c_str(), 3), 0);
    }
    EXPECT_EQ(CodeOf(*drives), Common::EndOfFile);
    EXPECT_EQ(drives->name(), nullptr);
    EXPECT_EQ(drives->kind(), entry_kind::unknown_drive);

    std::wstring expected;
    const DWORD mask = GetLogicalDrives();
    // Bit i of the mask stands for letter 'A' + i, so a mask of 0b1100 gives "CD".
    for (int i = 0; i < 26; ++i)
        if (mask >> i & 1) expected += static_cast<wchar_t>(L'A' + i);
    EXPECT_EQ(letters, expected);
    ASSERT_NE(letters.find(L'C'), std::wstring::npos);

    // Lookup ignores case and answers the upper-case name, but a name with a trailing backslash is
    // refused with OpenError.
    file_object_ptr<i_dir::iterator> c(computer.find_by_name(L"c:"));
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->name(), L"C:");
    EXPECT_EQ(c->kind(), entry_kind::fixed_drive);
    EXPECT_FALSE(file_object_ptr<i_dir::iterator>(computer.find_by_name(L"C:\\")));
    EXPECT_EQ(CodeOf(computer), Common::OpenError);
}

// Positioning on a character that is not a letter, wide ones included, leaves the iterator at
// EndOfFile, and next() keeps it there. Lower-case 'c' positions on "C:". An identifier with an
// empty name finds nothing on the computer root.
TEST(RootListing, LettersOutsideTheAlphabetNameNoDrive) {
    win32_dir::letter_iterator letters;
    for (wchar_t letter : {L'@', L'[', L'1', wchar_t(0), wchar_t(0xFFFF), wchar_t(0x141)}) {
        letters.position(letter);
        EXPECT_EQ(CodeOf(letters), Common::EndOfFile) << int(letter);
        letters.next();  // stays at its end
        EXPECT_EQ(CodeOf(letters), Common::EndOfFile);
    }
    letters.position(L'c');
    EXPECT_TRUE(letters.is_ok());
    EXPECT_STREQ(letters.name(), L"C:");
    const the_identifier nameless(L"");
    winnt_dir computer(L"");
    EXPECT_FALSE(file_object_ptr<i_dir::iterator>(computer.find_by_identifier(&nameless)));
    EXPECT_EQ(CodeOf(computer), Common::EndOfFile);
}

}  // namespace
