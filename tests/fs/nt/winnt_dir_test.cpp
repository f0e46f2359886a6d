/*
 * Tests winnt_dir in two ways: on objects built from a path string alone, for long path forms,
 * name comparison, the relation between folders and special folders, and on the real scratch
 * folder, for creating and removing folders, paths beyond MAX_PATH, moves, hard links, junctions,
 * security providers, identifiers, control requests and attributes. Results are checked through
 * the folder's error code and through the label and fields of last_error's record. Native calls
 * that a system may not serve are swapped for fakes with replace_entry. A subclass that overrides
 * allow_path sees the exact long path an open would hand to the system.
 */
#include "fs/nt/winnt_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fs/interfaces/security_provider.h"
#include "fs/win32/win32_file.h"
#include "fs/win32/win32_path.h"
#include "tests/fs/win32_fixtures.h"

namespace {

using fs_fixtures::CodeOf;
using fs_fixtures::LabelOf;
using fs_fixtures::OpenFolder;
using fs_fixtures::replace_entry;
using fs_fixtures::ScratchPath;

using fixtures::Exists;

// Reads the "filename" field of the error's record, or gives null when the error has no record.
const wchar_t* FileNameOf(const Common::Error& error) {
    return error.Record() ? error.Record()->routines->GetWideField(error.Record(), "filename") : nullptr;
}

using WinntDirTest = fs_fixtures::ScratchFolderTest;

TEST(WinntLongPath, Forms) {
    struct {
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* expected;
    } const cases[] = {
        {L"C:\\dir\\", L"x", L"\\\\?\\C:\\dir\\x"},
        {L"C:\\dir\\", L".", L"\\\\?\\C:\\dir"},
        // A drive root keeps its '\': \\?\C: is the volume device.
        {L"C:\\", L".", L"\\\\?\\C:\\"},
        {L"C:\\dir\\", L"..", L"\\\\?\\C:\\"},
        {L"C:\\dir\\", L"D:\\", L"\\\\?\\D:\\"},
        {L"C:\\dir\\", L"\\\\?\\D:", L"\\\\?\\D:\\"},
        {L"\\\\server\\share\\dir\\", L".", L"\\\\?\\UNC\\server\\share\\dir"},
        {L"C:\\dir\\", L"\\\\?\\C:\\dir\\", L"\\\\?\\C:\\dir"},
        {L"C:\\", L"\\\\?\\Volume{x}\\a", L"\\\\?\\Volume{x}\\a"},
        // A volume root by name keeps its '\' too: \\?\Volume{x} is the device.
        {L"\\\\?\\Volume{x}\\", L".", L"\\\\?\\Volume{x}\\"},
        {L"\\\\?\\Volume{x}\\a\\", L"..", L"\\\\?\\Volume{x}\\"},
        {L"C:\\", L"\\\\?\\Volume{x}", L"\\\\?\\Volume{x}\\"},
    };
    for (const auto& c : cases) {
        const winnt_dir folder(c.folder);
        std::wstring out;
        EXPECT_TRUE(folder.long_path(out, c.name)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
    // The failures below must leave out as it was, so it still reads "kept".
    std::wstring out = L"kept";
    EXPECT_FALSE(winnt_dir(L"").long_path(out, L"."));
    // A wildcard in the name is refused.
    EXPECT_FALSE(winnt_dir(L"C:\\").long_path(out, L"a*b"));
    EXPECT_EQ(out, L"kept");
    // Unlike long_path with ".", long_folder_path keeps the trailing '\'.
    EXPECT_TRUE(winnt_dir(L"C:\\dir\\").long_folder_path(out));
    EXPECT_EQ(out, L"\\\\?\\C:\\dir\\");
}

TEST(WinntNames, EqualIgnoringCaseAndIdentifierOrder) {
    winnt_dir folder(L"C:\\");
    // names_equal compares only the first n characters and ignores case, so "abcX" and "ABCy" are
    // equal for n = 3.
    EXPECT_TRUE(folder.names_equal(L"abc", L"ABC", 3));
    EXPECT_TRUE(folder.names_equal(L"abcX", L"ABCy", 3));
    EXPECT_FALSE(folder.names_equal(L"abd", L"ABC", 3));

    const the_identifier a(L"alpha"), b(L"ALPHA"), c(L"beta");
    EXPECT_EQ(folder.compare_identifiers(&a, &b), 0);
    // Identifiers are ordered without regard to case: -1, 0 or 1. A null identifier gives -2 and
    // sets OpenError.
    EXPECT_EQ(folder.compare_identifiers(&a, &c), -1);
    EXPECT_EQ(folder.compare_identifiers(&c, &a), 1);
    EXPECT_EQ(folder.compare_identifiers(&a, nullptr), -2);
    EXPECT_EQ(CodeOf(folder), Common::OpenError);
}

TEST(WinntRelation, Table) {
    // Paths are compared ignoring case, and the empty path stands above every drive.
    winnt_dir a(L"C:\\a\\"), below(L"C:\\a\\b\\"), sibling(L"C:\\ab\\"), same(L"c:\\A\\"), drive(L"C:\\"), root(L"");
    EXPECT_EQ(a.relation_to(&below), 1);
    // "C:\ab\" begins with the text "C:\a" but lies outside "C:\a\", so it counts as unrelated (2)
    // and not as below it (1).
    EXPECT_EQ(a.relation_to(&sibling), 2);
    EXPECT_EQ(a.relation_to(&same), 0);
    EXPECT_EQ(a.relation_to(&a), 0);
    EXPECT_EQ(a.relation_to(nullptr), 2);
    EXPECT_EQ(below.relation_to(&a), 2);
    EXPECT_EQ(root.relation_to(&drive), 1);
    EXPECT_EQ(root.relation_to(&root), 0);
}

TEST(WinntSpecialDirs, TemporaryComputerAndUnserved) {
    winnt_dir folder(L"C:\\somewhere\\");
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    std::wstring expected;
    // The expected temp path is the system's temp path in the form that resolve_path produces.
    ASSERT_TRUE(resolve_path(L"", expected, temp));

    file_object_ptr<i_dir> temporary(folder.open_special_dir(entry_kind::temp));
    ASSERT_TRUE(temporary);
    EXPECT_EQ(std::wstring(temporary->system_path()), expected);

    file_object_ptr<i_dir> computer(folder.open_special_dir(entry_kind::computer));
    ASSERT_TRUE(computer);
    // The computer folder is the empty path, the same one that is above drives in the relation
    // test.
    EXPECT_STREQ(computer->system_path(), L"");

    EXPECT_FALSE(folder.open_special_dir(entry_kind::network));
    EXPECT_EQ(CodeOf(folder), Common::NotSupported);
}

TEST_F(WinntDirTest, CreatesAndRemovesFolders) {
    folder->create_dir(L"made", nullptr);
    EXPECT_TRUE(folder->is_ok());
    EXPECT_TRUE(Exists(scratch + L"made"));

    folder->create_dir(L"made", nullptr);
    // Making the same folder twice fails with AlreadyExists; a missing parent fails inside
    // CreateDirectoryW.
    EXPECT_EQ(CodeOf(*folder), Common::AlreadyExists);
    folder->create_dir(L"missing\\child", nullptr);
    EXPECT_EQ(CodeOf(*folder), Common::CreateError);
    EXPECT_STREQ(LabelOf(folder->last_error), "CreateDirectoryW");
    folder->create_dir(L"bad|name", nullptr);
    EXPECT_EQ(CodeOf(*folder), Common::CreateError);
    EXPECT_EQ(LabelOf(folder->last_error), nullptr);  // refused before any system call

    file_object_ptr<win32_dir> made(folder->new_dir_object(L"made"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(folder->is_ok());
    // The file object is released at once, so no open handle holds the folder.
    file_object_ptr<rio_file>(made->create_file(L"f.txt", false, nullptr));
    // A folder that still has a file in it cannot be removed.
    made->remove_dir(L".");
    EXPECT_EQ(CodeOf(*made), Common::DeleteError);
    EXPECT_STREQ(LabelOf(made->last_error), "RemoveDirectoryW");
    made->delete_file(L"f.txt");
    EXPECT_TRUE(made->is_ok());
    made->remove_dir(L".");
    EXPECT_TRUE(made->is_ok());
    EXPECT_FALSE(Exists(scratch + L"made"));

    made->delete_file(L"f.txt");  // its folder is gone: the path's default code
    EXPECT_EQ(CodeOf(*made), Common::DeleteError);
    // The recorded file name is the long path of the deleted file.
    EXPECT_STREQ(FileNameOf(made->last_error), (L"\\\\?\\" + scratch + L"made\\f.txt").c_str());
}

TEST_F(WinntDirTest, LongPathsBeyondMaxPath) {
    std::wstring relative;
    const std::wstring component(60, L'd');
    // Five levels of 61 characters each add 305 characters, so together with the scratch path the
    // file's path is longer than MAX_PATH.
    for (int level = 0; level < 5; ++level) {
        relative += component + L"\\";
        folder->create_dir(relative.c_str(), nullptr);
        ASSERT_TRUE(folder->is_ok()) << level;
    }
    ASSERT_GT(scratch.size() + relative.size(), 300u);
    const std::wstring file_name = relative + L"deep.txt";
    MakeFile(file_name.c_str(), "deep");

    // Opened by its absolute path from the current folder, not relative to the scratch folder.
    file_object_ptr<i_file> file(current_dir()->open_file_by_name((scratch + file_name).c_str(), false));
    ASSERT_TRUE(file);
    char buffer[8];
    uint32_t got = 0;
    file->read(buffer, sizeof buffer, &got);
    EXPECT_EQ(std::string(buffer, got), "deep");
    file.reset();

    file_object_ptr<win32_dir> deep(folder->new_dir_object(relative.c_str()));
    ASSERT_TRUE(deep);
    file_object_ptr<i_dir::iterator> entries(deep->list_entries());
    ASSERT_TRUE(entries);
    EXPECT_STREQ(entries->name(), L"deep.txt");
    entries.reset();  // an open search holds the folder
    deep->move(L"deep.txt", L"moved.txt");
    EXPECT_TRUE(deep->is_ok());
    deep->delete_file(L"moved.txt");
    EXPECT_TRUE(deep->is_ok());
    deep->remove_dir(L".");
    EXPECT_TRUE(deep->is_ok());
    // The levels above, which the scratch cleanup's short paths cannot reach.
    for (int level = 4; level > 0; --level) {
        folder->remove_dir(relative.substr(0, level * (component.size() + 1)).c_str());
        EXPECT_TRUE(folder->is_ok()) << level;
    }
}

TEST_F(WinntDirTest, MovesAndReportsBadNames) {
    MakeFile(L"old.txt", "x");
    folder->move(L"old.txt", L"new.txt");
    EXPECT_TRUE(folder->is_ok());
    EXPECT_TRUE(Exists(scratch + L"new.txt"));
    EXPECT_FALSE(Exists(scratch + L"old.txt"));

    // A missing source is reported as FileNotFound from MoveFileW, and the record keeps the long
    // source path.
    folder->move(L"old.txt", L"other.txt");
    EXPECT_EQ(CodeOf(*folder), Common::FileNotFound);
    EXPECT_STREQ(LabelOf(folder->last_error), "MoveFileW");
    EXPECT_STREQ(FileNameOf(folder->last_error), (L"\\\\?\\" + scratch + L"old.txt").c_str());

    folder->move(L"new.txt", L"bad?name");
    EXPECT_EQ(CodeOf(*folder), Common::RenameError);
    // A bad target name gives RenameError; the system's error code is kept in the cause's record.
    const Common::Error cause = folder->last_error.GetCause();
    ASSERT_TRUE(cause.Record());
    EXPECT_EQ(cause.Record()->routines->GetIntField(cause.Record(), "code"), 0x8007007Bu);
}

TEST_F(WinntDirTest, HardLinksDirectAndThroughTheNativeCalls) {
    MakeFile(L"target.txt", "shared");
    folder->create_hard_link(L"link.txt", L"target.txt");
    ASSERT_TRUE(folder->is_ok()) << CodeOf(*folder);
    {
        // An empty create_hard_link slot forces the native route; the slot is held only inside
        // this block.
        auto no_kernel_link = replace_entry(nt_entry().create_hard_link, decltype(nt_entry().create_hard_link){});
        folder->create_hard_link(L"native.txt", L"target.txt");
        ASSERT_TRUE(folder->is_ok()) << CodeOf(*folder);
        // Linking a name that already exists fails through the native route as well.
        folder->create_hard_link(L"native.txt", L"target.txt");
        EXPECT_EQ(CodeOf(*folder), Common::CreateError);
    }
    file_object_ptr<i_dir::iterator> target(folder->find_by_name(L"target.txt"));
    file_object_ptr<i_dir::iterator> native(folder->find_by_name(L"native.txt"));
    ASSERT_TRUE(target && native);
    // Three names share the file: target, link and native. All three share one nonzero file index.
    EXPECT_EQ(target->link_count(), 3u);
    EXPECT_EQ(target->file_index(), native->file_index());
    EXPECT_NE(target->file_index(), 0u);

    // With the slot back, the existing name fails inside CreateHardLinkW.
    folder->create_hard_link(L"link.txt", L"target.txt");
    EXPECT_STREQ(LabelOf(folder->last_error), "CreateHardLinkW");
}

// The fake stores the input of each FSCTL_SET_REPARSE_POINT request; succeed decides whether the
// request fails with ERROR_NOT_SUPPORTED.
struct captured_reparse {
    std::vector<unsigned char> data;
    bool succeed = true;
};
captured_reparse reparse;

BOOL WINAPI fake_set_reparse(HANDLE, DWORD code, LPVOID input, DWORD input_size, LPVOID, DWORD, LPDWORD returned,
                             LPOVERLAPPED) {
    const auto* in = static_cast<const unsigned char*>(input);
    if (code == FSCTL_SET_REPARSE_POINT) reparse.data.assign(in, in + input_size);
    *returned = 0;
    if (!reparse.succeed) SetLastError(ERROR_NOT_SUPPORTED);
    return reparse.succeed;
}

// Reads a 16-bit offset and a byte length from the header. Names start at byte 16, after the tag,
// the data length, the reserved field and the four offset and length fields.
std::wstring name_in(const std::vector<unsigned char>& data, size_t offset_at, size_t length_at) {
    uint16_t offset, length;
    std::memcpy(&offset, &data[offset_at], 2);
    std::memcpy(&length, &data[length_at], 2);
    std::wstring name(length / 2, L'\0');
    std::memcpy(&name[0], &data[16 + offset], length);
    return name;
}

TEST_F(WinntDirTest, JunctionDataNamesTheTarget) {
    auto fake = replace_entry(nt_entry().device_io_control, &fake_set_reparse);
    struct {
        const wchar_t* target;
        const wchar_t* substitute;
        const wchar_t* print;
    } const cases[] = {
        {L"D:\\", L"\\??\\D:\\", L"D:\\"},
        {L"D:\\x\\y", L"\\??\\D:\\x\\y", L"D:\\x\\y"},
        {L"\\\\?\\Volume{x}\\", L"\\??\\Volume{x}\\", L"\\\\?\\Volume{x}\\"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case starts from a fresh capture.
        reparse = captured_reparse{};
        const std::wstring name = L"junction" + std::to_wstring(n++);
        folder->create_junction(name.c_str(), c.target, 0, 0);
        ASSERT_TRUE(folder->is_ok());
        ASSERT_GE(reparse.data.size(), 20u);
        uint32_t tag;
        std::memcpy(&tag, &reparse.data[0], 4);
        EXPECT_EQ(tag, static_cast<uint32_t>(IO_REPARSE_TAG_MOUNT_POINT));
        // The 16-bit length at bytes 4 and 5 counts everything after the 8-byte header.
        EXPECT_EQ(reparse.data[4] | reparse.data[5] << 8, static_cast<int>(reparse.data.size() - 8));
        EXPECT_EQ(name_in(reparse.data, 8, 10), c.substitute);
        EXPECT_EQ(name_in(reparse.data, 12, 14), c.print);
        // The junction's folder is made on disk; the faked request leaves it in place.
        EXPECT_TRUE(Exists(scratch + name));
    }

    // A failing request leaves no folder behind.
    reparse.succeed = false;
    folder->create_junction(L"refused", L"D:\\x", 0, 0);
    EXPECT_EQ(CodeOf(*folder), Common::CreateError);
    EXPECT_STREQ(LabelOf(folder->last_error), "FSCTL_SET_REPARSE_POINT");
    // After the request fails, the folder made for it is removed again.
    EXPECT_FALSE(Exists(scratch + L"refused"));

    // A target whose data would not fit fails before any folder is made.
    std::wstring far_target = L"D:";
    // 2 + 50 × 101 = 5,052 characters, used for both the substitute name and the print name.
    for (int i = 0; i < 50; ++i) far_target += L"\\" + std::wstring(100, L't');
    reparse.data.clear();
    folder->create_junction(L"toolong", far_target.c_str(), 0, 0);
    EXPECT_EQ(CodeOf(*folder), Common::CreateError);
    EXPECT_EQ(LabelOf(folder->last_error), nullptr);
    // The request is refused before any call: nothing is captured, no label is set, and no folder
    // is made.
    EXPECT_TRUE(reparse.data.empty());
    EXPECT_FALSE(Exists(scratch + L"toolong"));
}

// No name opens nothing; a drive root is a folder, never a file to read
// (its volume's raw data).
TEST_F(WinntDirTest, OpensNeitherNoNameNorADriveRootAsAFile) {
    EXPECT_FALSE(file_object_ptr<rio_dir>(folder->open_dir_by_name(nullptr)));
    EXPECT_EQ(CodeOf(*folder), Common::OpenError);
    const wchar_t* no_text = nullptr;
    // Both a null pointer and a pointer to a null string are refused, and the string pointer stays
    // unchanged.
    for (const wchar_t** path : {static_cast<const wchar_t**>(nullptr), &no_text}) {
        folder->clear_error();
        EXPECT_FALSE(file_object_ptr<rio_dir>(folder->open_path_parent(path)));
        EXPECT_EQ(CodeOf(*folder), Common::OpenError);
    }
    EXPECT_EQ(no_text, nullptr);

    // The root of the scratch folder's drive, such as "C:\".
    const std::wstring root = scratch.substr(0, 3);
    EXPECT_FALSE(file_object_ptr<i_file>(folder->open_file_by_name(root.c_str(), true))) << root;
    EXPECT_EQ(CodeOf(*folder), Common::AccessDenied) << root;
}

// The path that an open hands to the system, seen at the path gate: a
// volume's root folder, by drive or by volume name, keeps its '\', which
// Wine cannot show (it opens the volume device for both forms).
TEST(WinntOpen, VolumeRootIsItsRootFolderNeverTheDevice) {
    class recording_dir : public winnt_dir {
    public:
        using winnt_dir::winnt_dir;
        // Records the path and refuses it, so the open stops at this gate and nothing is opened.
        bool allow_path(const std::wstring& long_path) override {
            opened = long_path;
            return false;
        }
        std::wstring opened;
    };
    const wchar_t volume[] = L"\\\\?\\Volume{00000000-0000-0000-0000-000000000043}\\";
    struct {
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* opened;
    } const cases[] = {
        {L"C:\\", L".", L"\\\\?\\C:\\"},
        {volume, L".", volume},
        {L"C:\\dir\\", volume, volume},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.folder) + L" " + c.name);
        recording_dir folder(c.folder);
        EXPECT_FALSE(file_object_ptr<i_file>(folder.open_file_by_name(c.name, true)));
        EXPECT_EQ(folder.opened, c.opened);
    }
}

TEST_F(WinntDirTest, JunctionOnTheSystem) {
    folder->create_junction(L"real", L"C:\\", 0, 0);
    const char* label = LabelOf(folder->last_error);
    // Some systems refuse the reparse request; the test then checks that no folder was left behind
    // and skips.
    if (folder->has_error() && label && std::strcmp(label, "FSCTL_SET_REPARSE_POINT") == 0) {
        EXPECT_FALSE(Exists(scratch + L"real"));
        GTEST_SKIP() << "DeviceIoControl(FSCTL_SET_REPARSE_POINT) is not supported by this system";
    }
    ASSERT_TRUE(folder->is_ok());
    file_object_ptr<i_dir::iterator> entry(folder->find_by_name(L"real"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->kind(), entry_kind::junction);
    EXPECT_STREQ(entry->reparse_target(), L"C:\\");
}

// routines must stay the first member, so that the provider pointer the folder passes back can be
// cast to the whole struct. refusal is what the check returns, and released counts release calls.
struct test_security {
    security_provider routines;
    SECURITY_ATTRIBUTES attributes;
    DWORD refusal;
    int released;
};

SECURITY_ATTRIBUTES* test_get(security_provider* self) { return &reinterpret_cast<test_security*>(self)->attributes; }
DWORD test_check(security_provider* self, SECURITY_ATTRIBUTES*) {
    return reinterpret_cast<test_security*>(self)->refusal;
}
void test_release(security_provider* self, SECURITY_ATTRIBUTES*) {
    ++reinterpret_cast<test_security*>(self)->released;
}

TEST_F(WinntDirTest, SecurityProviders) {
    test_security provider{{test_get, test_check, test_release}, {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE}, 0, 0};
    security_provider* security = &provider.routines;

    folder->create_dir(L"secured", security);
    EXPECT_TRUE(folder->is_ok());
    // A successful create releases the attributes once.
    EXPECT_EQ(provider.released, 1);

    provider.refusal = ERROR_ACCESS_DENIED;
    folder->create_dir(L"refused", security);
    EXPECT_EQ(CodeOf(*folder), Common::AccessDenied);
    // A refusal from the check is reported as AccessDenied with the provider's label, and the
    // folder is not made.
    EXPECT_STREQ(LabelOf(folder->last_error), "GetSecurityAttributes");
    EXPECT_FALSE(Exists(scratch + L"refused"));
    EXPECT_FALSE(file_object_ptr<rio_file>(folder->create_file(L"refused.txt", false, security)));
    EXPECT_EQ(CodeOf(*folder), Common::AccessDenied);
    // Both refused creates still released their attributes, which brings the count from 1 to 3.
    EXPECT_EQ(provider.released, 3);

    // Without a provider there is nothing to apply.
    folder->set_security(L"secured", nullptr);
    EXPECT_EQ(CodeOf(*folder), Common::NotSupported);
}

TEST_F(WinntDirTest, IdentifiersOfAnotherKindAreRefused) {
    class foreign_identifier : public file_identifier {
    public:
        // Returns no copy; the folder must refuse this identifier's kind before it uses it.
        file_identifier* clone() const override { return nullptr; }
    } foreign;
    MakeFile(L"known.txt", "x");
    const the_identifier known(L"known.txt");

    file_object_ptr<i_file> opened(folder->open_file_by_identifier(&known, false));
    EXPECT_TRUE(opened);
    // Each entry point by identifier is tried with both the foreign and the null identifier. The
    // error is cleared between calls, so each code comes from that call alone.
    for (const file_identifier* bad :
         {static_cast<const file_identifier*>(&foreign), static_cast<const file_identifier*>(nullptr)}) {
        EXPECT_FALSE(file_object_ptr<i_file>(folder->open_file_by_identifier(bad, false)));
        EXPECT_EQ(CodeOf(*folder), Common::OpenError);
        folder->clear_error();
        EXPECT_FALSE(file_object_ptr<i_dir>(folder->open_dir_by_identifier(bad)));
        EXPECT_EQ(CodeOf(*folder), Common::OpenError);
        folder->clear_error();
        EXPECT_FALSE(file_object_ptr<i_dir::iterator>(folder->find_by_identifier(bad)));
        EXPECT_EQ(CodeOf(*folder), Common::OpenError);
        folder->clear_error();
        EXPECT_FALSE(file_object_ptr<ro_file>(folder->open_write_by_identifier(bad, false)));
        EXPECT_EQ(CodeOf(*folder), Common::OpenError);
    }
}

TEST_F(WinntDirTest, ControlRequestsAndUnbufferedFiles) {
    system_path_request path{};
    path.code = control_code::get_system_path;
    // The stored error must be cleared by a successful control request.
    folder->store_error(1, 2, Common::ReadError);
    folder->control(path);
    EXPECT_EQ(path.result, folder->system_path());
    EXPECT_TRUE(folder->is_ok());

    nocache_dir_request nocache{};
    nocache.code = control_code::get_nocache_dir;
    folder->store_error(1, 2, Common::ReadError);
    folder->control(nocache);
    // The nocache object is the folder itself.
    EXPECT_EQ(nocache.result, static_cast<nocache_dir*>(folder.get()));
    EXPECT_TRUE(folder->is_ok());

    // The sector size is not known, so no unbuffered file is made.
    EXPECT_EQ(folder->create_nocache_file(L"raw.bin"), nullptr);
    EXPECT_EQ(CodeOf(*folder), Common::NotSupported);
    EXPECT_FALSE(Exists(scratch + L"raw.bin"));

    // A code that is not handled gives NotSupported.
    control_request unknown{control_code::get_security_blob};
    folder->control(unknown);
    EXPECT_EQ(CodeOf(*folder), Common::NotSupported);
}

TEST_F(WinntDirTest, AttributesAndOpeningClearTheSlot) {
    MakeFile(L"plain.txt", "x");
    folder->set_attributes(L"plain.txt", FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(folder->is_ok());
    EXPECT_TRUE(GetFileAttributesW((scratch + L"plain.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    // A missing file fails inside SetFileAttributesW as FileNotFound.
    folder->set_attributes(L"absent.txt", FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(CodeOf(*folder), Common::FileNotFound);
    EXPECT_STREQ(LabelOf(folder->last_error), "SetFileAttributesW");

    file_object_ptr<i_file> file(folder->open_file_by_name(L"plain.txt", false));
    EXPECT_TRUE(file);
    EXPECT_TRUE(folder->is_ok());
    // Opening the folder again must clear this stored error as well.
    folder->store_error(1, 2, Common::ReadError);
    file_object_ptr<rio_dir> again(folder->open_dir_by_name(L"."));
    EXPECT_TRUE(again);
    EXPECT_TRUE(folder->is_ok());
    // A name with '<' fails as OpenError.
    EXPECT_FALSE(file_object_ptr<rio_dir>(folder->open_dir_by_name(L"a<b")));
    EXPECT_EQ(CodeOf(*folder), Common::OpenError);
}

}  // namespace
