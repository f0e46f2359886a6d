#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/nt/winnt_control.h"
#include "fs/nt/winnt_dir.h"
#include "fs/win32/nt_native.h"
#include "tests/fs/win32_fixtures.h"

namespace {

using fs_fixtures::CodeOf;
using fs_fixtures::LabelOf;
using fs_fixtures::replace_entry;

using WinntVolumeTest = fs_fixtures::ScratchFolderTest;

// A system on which only roots answer, as Windows does: the fakes below
// refuse every other path with ERROR_DIR_NOT_ROOT and record what they were
// asked.
const std::wstring kRoot = L"\\\\?\\D:\\";
// Cleared by RootOnlyVolumeTest::SetUp; only that fixture's tests read it.
std::vector<std::wstring> asked;

// Records every path, then answers true only for the exact kRoot string; any other path fails with
// ERROR_DIR_NOT_ROOT, as the system reports for a folder that is not a root.
bool is_root(LPCWSTR path) {
    asked.push_back(path);
    if (kRoot == path) return true;
    SetLastError(ERROR_DIR_NOT_ROOT);
    return false;
}

UINT WINAPI remote_drive_type(LPCWSTR path) { return is_root(path) ? DRIVE_REMOTE : DRIVE_NO_ROOT_DIR; }

// Ignores the path and answers kRoot; with 7 characters kRoot needs at least 8 units for its
// terminator, or the call fails.
BOOL WINAPI root_volume_path(LPCWSTR, LPWSTR root, DWORD units) {
    if (units < kRoot.size() + 1) return FALSE;
    kRoot.copy(root, kRoot.size());
    root[kRoot.size()] = 0;
    return TRUE;
}

// Clusters of 8 sectors of 4096 bytes, so a sector size of 4096 shows that the root's answer was
// used.
BOOL WINAPI root_sectors(LPCWSTR path, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector, LPDWORD free_clusters,
                         LPDWORD clusters) {
    if (!is_root(path)) return FALSE;
    *sectors_per_cluster = 8;
    *bytes_per_sector = 4096;
    *free_clusters = *clusters = 1;
    return TRUE;
}

BOOL WINAPI root_volume_information(LPCWSTR path, LPWSTR label, DWORD label_units, LPDWORD, LPDWORD max_component,
                                    LPDWORD flags, LPWSTR file_system, DWORD file_system_units) {
    if (!is_root(path)) return FALSE;
    *max_component = 255;
    *flags = 0;
    // Each text is written only when the buffer has room for its terminator: "DATA" needs more
    // than 4 units and "exFAT" more than 5.
    if (label && label_units > 4) wcscpy(label, L"DATA");
    if (file_system && file_system_units > 5) wcscpy(file_system, L"exFAT");
    return TRUE;
}

// A folder whose gate refuses every path.
class refusing_dir : public winnt_dir {
public:
    using winnt_dir::winnt_dir;
    // Refusing every path makes winnt_dir answer from defaults without calling the system, as
    // WinntVolume.NothingToAsk checks.
    bool allow_path(const std::wstring&) override { return false; }
};

class RootOnlyVolumeTest : public ::testing::Test {
protected:
    // SetUp runs after the members are built, so anything asked while they were constructed is
    // dropped.
    void SetUp() override { asked.clear(); }

    winnt_dir below{L"D:\\data\\sub\\"};
    winnt_dir root{L"D:\\"};
    // Each replaced_entry swaps its entry point for the fake for the fixture's lifetime.
    fs_fixtures::replaced_entry<decltype(nt_entry().get_drive_type)> drive_type{nt_entry().get_drive_type,
                                                                                remote_drive_type};
    fs_fixtures::replaced_entry<decltype(nt_entry().get_volume_path_name)> volume_path{
        nt_entry().get_volume_path_name, root_volume_path};
    fs_fixtures::replaced_entry<decltype(nt_entry().get_disk_free_space)> sectors{nt_entry().get_disk_free_space,
                                                                                  root_sectors};
    fs_fixtures::replaced_entry<decltype(nt_entry().get_volume_information)> information{
        nt_entry().get_volume_information, root_volume_information};
};

// The folder below the root is first asked about as itself, which fails, and then as kRoot, which
// answers for it. A successful file-system-name control clears the error left in the slot
// beforehand.
TEST_F(RootOnlyVolumeTest, FolderBelowTheRootAnswersForItsVolume) {
    EXPECT_EQ(below.volume_kind(), entry_kind::remote_drive);
    EXPECT_EQ(below.sector_size(), 4096u);
    ASSERT_GE(asked.size(), 4u);
    EXPECT_EQ(asked[0], L"\\\\?\\D:\\data\\sub\\");
    EXPECT_EQ(asked[1], kRoot);

    file_system_name_request name{};
    name.code = control_code::get_file_system_name;
    // A stale error, so is_ok() shows that the control's success clears the slot.
    below.store_error(1, 2, Common::ReadError);
    below.control(name);
    EXPECT_TRUE(below.is_ok());
    EXPECT_STREQ(name.name, L"exFAT");
}

// The label is read only for the root itself. The folder below gets an empty label and a ReadError
// labelled GetVolumeInformationW, not the root's label.
TEST_F(RootOnlyVolumeTest, OnlyTheRootHasALabel) {
    wchar_t label[16] = L"stale";
    root.volume_label(label, 16);
    EXPECT_TRUE(root.is_ok());
    EXPECT_STREQ(label, L"DATA");

    wcscpy(label, L"stale");
    below.volume_label(label, 16);
    EXPECT_STREQ(label, L"");
    EXPECT_STREQ(LabelOf(below.last_error), "GetVolumeInformationW");
    EXPECT_EQ(CodeOf(below), Common::ReadError);
}

TEST_F(RootOnlyVolumeTest, WithoutTheVolumePathCallTheRootIsTheDrives) {
    auto absent = replace_entry(nt_entry().get_volume_path_name, decltype(nt_entry().get_volume_path_name){});
    std::wstring out;
    ASSERT_TRUE(below.volume_root_path(out));
    EXPECT_EQ(out, kRoot);
    ASSERT_TRUE(winnt_dir(L"\\\\server\\share\\dir\\").volume_root_path(out));
    EXPECT_EQ(out, L"\\\\?\\UNC\\server\\share\\");
    EXPECT_EQ(below.volume_kind(), entry_kind::remote_drive);
}

// The computer root answers unknown_drive, 512-byte sectors, NotSupported for its label and
// ReadError for its space. A refused folder answers remote_drive and 512 without asking, and its
// label is emptied while its error slot is left alone.
TEST(WinntVolume, NothingToAsk) {
    // The computer root has no path; a refused folder is not asked.
    winnt_dir computer(L"");
    refusing_dir refused(L"C:\\");
    EXPECT_EQ(computer.volume_kind(), entry_kind::unknown_drive);
    EXPECT_EQ(refused.volume_kind(), entry_kind::remote_drive);
    EXPECT_EQ(computer.sector_size(), 512u);
    EXPECT_EQ(refused.sector_size(), 512u);

    wchar_t label[4] = L"abc";
    computer.volume_label(label, 4);
    EXPECT_EQ(CodeOf(computer), Common::NotSupported);
    EXPECT_STREQ(label, L"");
    wcscpy(label, L"abc");
    refused.store_error(1, 2, Common::ReadError);
    refused.volume_label(label, 4);
    EXPECT_STREQ(label, L"");
    EXPECT_EQ(CodeOf(refused), Common::ReadError) << "a refused path leaves the slot as it was";
    // A negative size is no room: nothing is written.
    wcscpy(label, L"abc");
    // A negative size counts as no room, so even the terminator is not written.
    refused.volume_label(label, -1);
    EXPECT_STREQ(label, L"abc");

    uint64_t total = 1, total_free = 1, available = 1;
    computer.disk_space(&total, &total_free, &available);
    EXPECT_EQ(CodeOf(computer), Common::ReadError);
    // All three were 1 before the call, so a sum of zero shows each was cleared.
    EXPECT_EQ(total + total_free + available, 0u);
    {
        // With GetDiskFreeSpaceExW absent, even a real drive answers ReadError.
        auto absent = replace_entry(nt_entry().get_disk_free_space_ex, decltype(nt_entry().get_disk_free_space_ex){});
        winnt_dir drive(L"C:\\");
        drive.disk_space(&total, &total_free, &available);
        EXPECT_EQ(CodeOf(drive), Common::ReadError);
    }

    file_system_name_request name{};
    name.code = control_code::get_file_system_name;
    name.name[0] = L'x';
    computer.control(name);
    EXPECT_EQ(CodeOf(computer), Common::OpenError);
    // The name is emptied on failure too.
    EXPECT_EQ(name.name[0], 0);
}

TEST_F(WinntVolumeTest, ScratchFolderOnThisSystem) {
    EXPECT_EQ(folder->volume_kind(), entry_kind::fixed_drive);
    uint32_t sector = folder->sector_size();
    EXPECT_TRUE(sector == 512 || sector == 4096) << sector;

    uint64_t total = 0, total_free = 0, available = 0;
    folder->store_error(1, 2, Common::ReadError);
    folder->disk_space(&total, &total_free, &available);
    ASSERT_TRUE(folder->is_ok()) << std::hex << CodeOf(*folder);
    EXPECT_GT(total, 0u);
    EXPECT_LE(total_free, total);
    EXPECT_LE(available, total_free);

    file_system_name_request name{};
    name.code = control_code::get_file_system_name;
    folder->control(name);
    ASSERT_TRUE(folder->is_ok()) << std::hex << CodeOf(*folder);
    EXPECT_GT(wcslen(name.name), 0u);

    auto* nt_folder = dynamic_cast<winnt_dir*>(folder.get());
    ASSERT_NE(nt_folder, nullptr);
    std::wstring root;
    ASSERT_TRUE(nt_folder->volume_root_path(root));
    EXPECT_EQ(root.back(), L'\\');
    EXPECT_EQ(scratch.compare(0, 2, root.substr(root.size() - 3, 2)), 0) << "the scratch folder's drive";
}

// Reading the host drive's label must succeed and replace "stale", even if the label is empty.
TEST(WinntVolume, DriveRootOnThisSystem) {
    winnt_dir drive(L"C:\\");
    EXPECT_EQ(drive.volume_kind(), entry_kind::fixed_drive);
    wchar_t label[64] = L"stale";
    drive.volume_label(label, 64);
    EXPECT_TRUE(drive.is_ok()) << std::hex << CodeOf(drive);
    EXPECT_STRNE(label, L"stale");
}

}  // namespace
