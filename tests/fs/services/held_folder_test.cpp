#include "fs/services/held_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fs/win32_fixtures.h"

namespace {

using fs_fixtures::replace_entry;

class HeldFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nt_entry().nt_create_file) GTEST_SKIP() << "NtCreateFile is missing";
        scratch = fs_fixtures::ScratchPath();
        path = scratch + L"held";
        ASSERT_EQ(create_held_folder(path, nullptr, held), held_folder::made);
    }

    bool Exists() const { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    std::wstring scratch;
    std::wstring path;
    Windows::ScopedHandle held;
};

TEST_F(HeldFolderTest, IsMadeOnceAndCannotBeRenamedOrRemovedWhileHeld) {
    Windows::ScopedHandle again;
    EXPECT_EQ(create_held_folder(path, nullptr, again), held_folder::exists);
    EXPECT_FALSE(MoveFileW(path.c_str(), (path + L".moved").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(RemoveDirectoryW(path.c_str()));
    EXPECT_TRUE(Exists());
}

TEST_F(HeldFolderTest, IsRemovedThroughItsHoldOnlyWhenEmpty) {
    const std::wstring inside = path + L"\\inside";
    ASSERT_TRUE(CreateDirectoryW(inside.c_str(), nullptr));
    EXPECT_FALSE(remove_held_folder(held));
    EXPECT_FALSE(held) << "the hold ends either way";
    EXPECT_TRUE(Exists());

    ASSERT_TRUE(RemoveDirectoryW(inside.c_str()));
    Windows::ScopedHandle again;
    ASSERT_EQ(create_held_folder(path + L"2", nullptr, again), held_folder::made);
    EXPECT_TRUE(remove_held_folder(again));
    EXPECT_EQ(GetFileAttributesW((path + L"2").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(remove_held_folder(again)) << "nothing held";
}

TEST_F(HeldFolderTest, IsLocatedByItsFinalPath) {
    if (!nt_entry().get_final_path_name_by_handle) GTEST_SKIP() << "GetFinalPathNameByHandleW is missing";
    std::wstring located = L"untouched";
    ASSERT_TRUE(locate_held_folder(held.get(), located));
    // The test's scratch path may take another form; its own folder's name
    // ends it.
    EXPECT_EQ(located.compare(0, 4, L"\\\\?\\"), 0) << "the long form";
    ASSERT_GE(located.size(), 6u);
    EXPECT_EQ(located.substr(located.size() - 6), L"\\held\\");

    const auto absent =
        replace_entry(nt_entry().get_final_path_name_by_handle, decltype(nt_entry().get_final_path_name_by_handle){});
    located = L"untouched";
    EXPECT_TRUE(locate_held_folder(held.get(), located));
    EXPECT_EQ(located, L"untouched") << "without the call the path stays";
}

// A volume that the mount manager does not know: no DOS form, a device of
// its own, and the drive letters' targets of each case.
struct UnknownVolume {
    DWORD nt_failure = 0;               // the NT form fails too
    std::vector<std::wstring> targets;  // of A:, B:, ...; empty: no device
    std::wstring device = L"\\Device\\RamDisk0";
};

const UnknownVolume* unknown_volume = nullptr;

DWORD Answer(const std::wstring& text, LPWSTR path, DWORD units) {
    if (text.size() >= units) return static_cast<DWORD>(text.size() + 1);
    std::copy_n(text.c_str(), text.size() + 1, path);
    return static_cast<DWORD>(text.size());
}

DWORD WINAPI UnknownVolumeFinalPath(HANDLE, LPWSTR path, DWORD units, DWORD flags) {
    const std::wstring on_volume = L"\\work\\held";
    if (flags == VOLUME_NAME_NONE) return Answer(on_volume, path, units);
    if (flags == VOLUME_NAME_NT && unknown_volume->nt_failure == 0)
        return Answer(unknown_volume->device + on_volume, path, units);
    SetLastError(flags == VOLUME_NAME_NT ? unknown_volume->nt_failure : ERROR_PATH_NOT_FOUND);
    return 0;
}

DWORD WINAPI UnknownVolumeDosDevice(LPCWSTR drive, LPWSTR target, DWORD units) {
    const size_t letter = static_cast<size_t>(drive[0] - L'A');
    if (drive[1] != L':' || drive[2] != 0 || letter >= unknown_volume->targets.size() ||
        unknown_volume->targets[letter].empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const std::wstring answer = unknown_volume->targets[letter] + L'\0';  // and the list's closing NUL
    if (answer.size() + 1 > units) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy_n(answer.c_str(), answer.size() + 1, target);
    return static_cast<DWORD>(answer.size() + 1);
}

TEST_F(HeldFolderTest, OnAVolumeWithoutADosNameIsLocatedByTheLetterOfItsOwnDevice) {
    if (!nt_entry().get_final_path_name_by_handle) GTEST_SKIP() << "GetFinalPathNameByHandleW is missing";
    const auto final_path = replace_entry(nt_entry().get_final_path_name_by_handle, &UnknownVolumeFinalPath);
    const auto dos_device = replace_entry(nt_entry().query_dos_device, &UnknownVolumeDosDevice);
    const std::wstring disk = L"\\Device\\HarddiskVolume1";
    const struct {
        const char* what;
        UnknownVolume volume;
        const wchar_t* located;  // null: not located
    } cases[] = {
        {"the letter of its device", {0, {disk, L"", L"", L"\\Device\\RamDisk0"}}, L"\\\\?\\D:\\work\\held\\"},
        {"the device named in another case", {0, {L"\\device\\RAMDISK0"}}, L"\\\\?\\A:\\work\\held\\"},
        {"a letter of a folder on the device", {0, {L"\\Device\\RamDisk0\\work"}}, nullptr},
        {"a letter of a device whose name begins the same", {0, {L"\\Device\\RamDisk01"}}, nullptr},
        {"no letter of the device", {0, {disk, L"\\Device\\Floppy0"}}, nullptr},
        {"no NT form", {ERROR_PATH_NOT_FOUND, {L"\\Device\\RamDisk0"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unknown_volume = &c.volume;
        std::wstring located = L"untouched";
        EXPECT_EQ(locate_held_folder(held.get(), located), c.located != nullptr);
        EXPECT_EQ(located, c.located ? c.located : L"untouched");
    }
    unknown_volume = nullptr;
}

// Volumes that Wine cannot show, made from its answers.
struct VolumeAnswer {
    ULONG attributes_cleared = 0;
    ULONG characteristics_added = 0;
    DEVICE_TYPE device_type = 0;  // 0: as answered
    NTSTATUS failure = 0;         // of the query of `failing`
    FS_INFORMATION_CLASS failing = FileFsAttributeInformation;
    NTSTATUS answer = 0;  // of the attribute query when it does not fail
};

const VolumeAnswer* volume_answer = nullptr;
decltype(nt_entry_points::nt_query_volume_information_file) real_volume_query = nullptr;

NTSTATUS NTAPI FakeVolumeQuery(HANDLE file, PIO_STATUS_BLOCK block, PVOID out, ULONG size,
                               FS_INFORMATION_CLASS kind) {
    if (kind == volume_answer->failing && volume_answer->failure != 0) return volume_answer->failure;
    const NTSTATUS status = real_volume_query(file, block, out, size, kind);
    if (status < 0) return status;
    if (kind == FileFsDeviceInformation) {
        auto* device = static_cast<FILE_FS_DEVICE_INFORMATION*>(out);
        device->Characteristics |= volume_answer->characteristics_added;
        if (volume_answer->device_type != 0) device->DeviceType = volume_answer->device_type;
        return status;
    }
    static_cast<FILE_FS_ATTRIBUTE_INFORMATION*>(out)->FileSystemAttributes &= ~volume_answer->attributes_cleared;
    return volume_answer->answer != 0 ? volume_answer->answer : status;
}

TEST_F(HeldFolderTest, VolumeGuardsOnlyWhereItIsLocalAndKeepsDescriptors) {
    if (!nt_entry().nt_query_volume_information_file) GTEST_SKIP() << "NtQueryVolumeInformationFile is missing";
    real_volume_query = nt_entry().nt_query_volume_information_file;
    const auto query = replace_entry(nt_entry().nt_query_volume_information_file, &FakeVolumeQuery);
    const std::wstring local = L"\\\\?\\C:\\work\\held\\";
    const struct {
        const char* what;
        VolumeAnswer answer;
        std::wstring path;
        volume_guard guard;
    } cases[] = {
        {"a local volume that keeps descriptors", {}, local, volume_guard::guards},
        {"the name of its file system cut",
         {0, 0, 0, 0, FileFsAttributeInformation, static_cast<NTSTATUS>(0x80000005)},
         local,
         volume_guard::guards},
        {"no descriptors kept", {FILE_PERSISTENT_ACLS}, local, volume_guard::keeps_no_descriptors},
        {"a remote device", {0, 0x10}, local, volume_guard::remote},
        {"a network file system", {0, 0, FILE_DEVICE_NETWORK_FILE_SYSTEM}, local, volume_guard::remote},
        {"a share's path", {}, L"\\\\?\\UNC\\host\\share\\held\\", volume_guard::remote},
        {"a share's path in its short form", {}, L"\\\\host\\share\\held\\", volume_guard::remote},
        {"the attribute query fails", {0, 0, 0, static_cast<NTSTATUS>(0xC0000010)}, local, volume_guard::unknown},
        {"the device query fails",
         {0, 0, 0, static_cast<NTSTATUS>(0xC0000010), FileFsDeviceInformation},
         local,
         volume_guard::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        volume_answer = &c.answer;
        EXPECT_EQ(held_folder_volume(held.get(), c.path), c.guard);
    }
    volume_answer = nullptr;

    const auto absent = replace_entry(nt_entry().nt_query_volume_information_file,
                                      decltype(nt_entry().nt_query_volume_information_file){});
    EXPECT_EQ(held_folder_volume(held.get(), local), volume_guard::not_available);
}

}  // namespace
