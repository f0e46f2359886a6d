#include "fs/services/held_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/fs/win32_fixtures.h"
#include "tests/support/host_link.h"

namespace {

using fs_fixtures::replace_entry;

class HeldFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts with a held folder at scratch + "held", and the test is skipped where
        // NtCreateFile is missing.
        if (!nt_entry().nt_create_file) GTEST_SKIP() << "NtCreateFile is missing";
        scratch = fs_fixtures::ScratchPath();
        path = scratch + L"held";
        ASSERT_EQ(make_held_folder(path, nullptr, held), held_folder_creation::made);
    }

    static bool Exists(const std::wstring& folder) {
        return GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    std::wstring scratch;
    std::wstring path;
    std::unique_ptr<held_folder> held;
};

// Making the same path again answers exists and leaves the pointer empty. While held, renaming
// fails with ERROR_SHARING_VIOLATION and plain removal fails.
TEST_F(HeldFolderTest, IsMadeOnceAndCannotBeRenamedOrRemovedWhileHeld) {
    std::unique_ptr<held_folder> again;
    EXPECT_EQ(make_held_folder(path, nullptr, again), held_folder_creation::exists);
    EXPECT_FALSE(again);
    EXPECT_FALSE(MoveFileW(path.c_str(), (path + L".moved").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(RemoveDirectoryW(path.c_str()));
    EXPECT_TRUE(Exists(path));
}

// Releasing a folder that is not empty leaves it in place for normal removal; an empty one
// vanishes when released.
TEST_F(HeldFolderTest, IsRemovedThroughItsHoldOnlyWhenEmpty) {
    const std::wstring inside = path + L"\\inside";
    ASSERT_TRUE(CreateDirectoryW(inside.c_str(), nullptr));
    held.reset();
    EXPECT_TRUE(Exists(path)) << "not empty";
    ASSERT_TRUE(RemoveDirectoryW(inside.c_str()));
    EXPECT_TRUE(RemoveDirectoryW(path.c_str())) << "no longer held";

    std::unique_ptr<held_folder> again;
    ASSERT_EQ(make_held_folder(path + L"2", nullptr, again), held_folder_creation::made);
    again.reset();
    EXPECT_FALSE(Exists(path + L"2"));
}

// Once the folder above is renamed and a decoy of the same names stands in
// its place, the folder's path leads to the decoy: the removal reaches the
// held folder itself.
TEST_F(HeldFolderTest, IsRemovedThroughItsHoldWhereverItsPathLeadsThen) {
    const std::wstring above = scratch + L"above";
    const std::wstring moved = scratch + L"moved";
    ASSERT_TRUE(CreateDirectoryW(above.c_str(), nullptr));
    std::unique_ptr<held_folder> folder;
    ASSERT_EQ(make_held_folder(above + L"\\run", nullptr, folder), held_folder_creation::made);
    // Asks no access that takes part in sharing, so it shares the hold.
    Windows::ScopedHandle probe(CreateFileW((above + L"\\run").c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(probe);
    // Some systems refuse to rename a folder above an open one; the rest of the test needs that
    // rename.
    if (!MoveFileW(above.c_str(), moved.c_str()))
        GTEST_SKIP() << "MoveFileW of the folder above the held one answers " << GetLastError()
                     << ": the system refuses to rename a folder above an open one, so its path cannot come to "
                        "lead elsewhere while it is held";
    ASSERT_TRUE(CreateDirectoryW(above.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((above + L"\\run").c_str(), nullptr)) << "the decoy";
    std::wstring seen;
    // true only when the probe's handle now reports the moved path, that is, when handles follow a
    // rename.
    const bool follows = final_path_of_handle(probe.get(), seen) && seen.find(L"\\moved\\run") != std::wstring::npos;
    probe.reset();

    folder.reset();

    // Releasing the hold removes nothing at the path it was made at, because the decoy now stands
    // there.
    EXPECT_TRUE(Exists(above + L"\\run")) << "the decoy stays";
    if (!follows)
        GTEST_SKIP() << "GetFinalPathNameByHandleW on a handle of the folder answers " << testing::PrintToString(seen)
                     << " after the rename: Wine's handles keep the path that they were opened by, and its delete "
                        "through one goes by that path, which leads to the decoy now (Wine deletes neither)";
    EXPECT_FALSE(Exists(moved + L"\\run")) << "the held folder goes";
}

// The located path is in long form and ends with the folder's own name and a backslash. Without
// the final-path call the path is kept as given, trailing backslash included.
TEST_F(HeldFolderTest, IsLocatedByItsFinalPath) {
    if (!nt_entry().get_final_path_name_by_handle) GTEST_SKIP() << "GetFinalPathNameByHandleW is missing";
    const std::wstring& located = held->path();
    // The test's scratch path may take another form; its own folder's name
    // ends it.
    EXPECT_EQ(located.compare(0, 4, L"\\\\?\\"), 0) << "the long form";
    ASSERT_GE(located.size(), 6u);
    EXPECT_EQ(located.substr(located.size() - 6), L"\\held\\");

    const auto absent =
        replace_entry(nt_entry().get_final_path_name_by_handle, decltype(nt_entry().get_final_path_name_by_handle){});
    std::unique_ptr<held_folder> unlocated;
    ASSERT_EQ(make_held_folder(path + L"2\\", nullptr, unlocated), held_folder_creation::made);
    EXPECT_EQ(unlocated->path(), path + L"2\\") << "without the call, the path it was made at";
}

// A volume that the mount manager does not know: no DOS form, a device of
// its own, and the drive letters' targets of each case.
struct UnknownVolume {
    DWORD nt_failure = 0;               // the NT form fails too
    std::vector<std::wstring> targets;  // of A:, B:, ...; empty: no device
    std::wstring device = L"\\Device\\RamDisk0";
};

// Set to each row's volume before the folder is made, and read by both fakes.
const UnknownVolume* unknown_volume = nullptr;

// Follows the final-path call's convention: when the buffer is too small it answers the size
// needed with the terminator, and otherwise the length without it. For "\work\held" (10
// characters), 10 units answer 11 and 11 units answer 10.
DWORD Answer(const std::wstring& text, LPWSTR path, DWORD units) {
    if (text.size() >= units) return static_cast<DWORD>(text.size() + 1);
    std::copy_n(text.c_str(), text.size() + 1, path);
    return static_cast<DWORD>(text.size());
}

// The path on the volume always answers, and the NT form answers the device and that path unless
// nt_failure is set. Any other form fails with ERROR_PATH_NOT_FOUND, which is why the volume has
// no DOS name.
DWORD WINAPI UnknownVolumeFinalPath(HANDLE, LPWSTR path, DWORD units, DWORD flags) {
    const std::wstring on_volume = L"\\work\\held";
    if (flags == VOLUME_NAME_NONE) return Answer(on_volume, path, units);
    if (flags == VOLUME_NAME_NT && unknown_volume->nt_failure == 0)
        return Answer(unknown_volume->device + on_volume, path, units);
    SetLastError(flags == VOLUME_NAME_NT ? unknown_volume->nt_failure : ERROR_PATH_NOT_FOUND);
    return 0;
}

DWORD WINAPI UnknownVolumeDosDevice(LPCWSTR drive, LPWSTR target, DWORD units) {
    // "D:" gives index 3; a character below 'A' wraps to a huge size_t that fails the range check.
    const size_t letter = static_cast<size_t>(drive[0] - L'A');
    if (drive[1] != L':' || drive[2] != 0 || letter >= unknown_volume->targets.size() ||
        unknown_volume->targets[letter].empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // Counts both terminators, so "\Device\X" of 9 characters answers 11.
    const std::wstring answer = unknown_volume->targets[letter] + L'\0';  // and the list's closing NUL
    if (answer.size() + 1 > units) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy_n(answer.c_str(), answer.size() + 1, target);
    return static_cast<DWORD>(answer.size() + 1);
}

// A letter locates the folder only when its target equals the device name, compared without regard
// to case. A folder on the device, a longer name or a shorter prefix does not match, and neither
// does a failed NT form. An unlocated folder is reported failed and removed again.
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
        {"a letter of a device whose name the device's begins with", {0, {L"\\Device\\RamDisk"}}, nullptr},
        {"no letter of the device", {0, {disk, L"\\Device\\Floppy0"}}, nullptr},
        {"no NT form", {ERROR_PATH_NOT_FOUND, {L"\\Device\\RamDisk0"}}, nullptr},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unknown_volume = &c.volume;
        const std::wstring at = path + std::to_wstring(++made);
        std::unique_ptr<held_folder> folder;
        const held_folder_creation creation = make_held_folder(at, nullptr, folder);
        if (c.located) {
            ASSERT_EQ(creation, held_folder_creation::made);
            EXPECT_EQ(folder->path(), c.located);
        } else {
            EXPECT_EQ(creation, held_folder_creation::failed);
            EXPECT_FALSE(folder);
            EXPECT_FALSE(Exists(at)) << "removed again through its hold";
        }
    }
    unknown_volume = nullptr;
}

// Volumes that Wine cannot show, made from its answers.
struct VolumeAnswer {
    // Bits cleared from the real FileFsAttributeInformation answer.
    ULONG attributes_cleared = 0;
    // Bits added to the real device Characteristics.
    ULONG characteristics_added = 0;
    DEVICE_TYPE device_type = 0;  // 0: as answered
    NTSTATUS failure = 0;         // of the query of `failing`
    FS_INFORMATION_CLASS failing = FileFsAttributeInformation;
    NTSTATUS answer = 0;             // of the attribute query when it does not fail
    const wchar_t* share = nullptr;  // the folder's final path, where it is a share's
};

const VolumeAnswer* volume_answer = nullptr;
// The real entry points, saved so the fakes can pass calls through.
decltype(nt_entry_points::nt_query_volume_information_file) real_volume_query = nullptr;
decltype(nt_entry_points::get_final_path_name_by_handle) real_final_path = nullptr;

// Without a row every call passes through. The row's failing class fails before the real call.
// Otherwise the real answer is edited, and a set `answer` replaces a successful attribute status.
NTSTATUS NTAPI FakeVolumeQuery(HANDLE file, PIO_STATUS_BLOCK block, PVOID out, ULONG size,
                               FS_INFORMATION_CLASS kind) {
    if (!volume_answer) return real_volume_query(file, block, out, size, kind);
    if (kind == volume_answer->failing && volume_answer->failure != 0) return volume_answer->failure;
    const NTSTATUS status = real_volume_query(file, block, out, size, kind);
    // A negative NTSTATUS is a failure, passed on untouched.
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

// Only the DOS form (flags 0) is replaced by the row's share path.
DWORD WINAPI ShareFinalPath(HANDLE file, LPWSTR path, DWORD units, DWORD flags) {
    if (!volume_answer || !volume_answer->share || flags != 0) return real_final_path(file, path, units, flags);
    return Answer(volume_answer->share, path, units);
}

// The rows cover each verdict: guards, keeps_no_descriptors, remote by characteristics, device
// type or share path, and unknown when either query fails. A cut file-system name still guards.
// With the query entry absent, the verdict is not_asked.
TEST_F(HeldFolderTest, VolumeGuardsOnlyWhereItIsLocalAndKeepsDescriptors) {
    if (!nt_entry().nt_query_volume_information_file || !nt_entry().get_final_path_name_by_handle)
        GTEST_SKIP() << "NtQueryVolumeInformationFile or GetFinalPathNameByHandleW is missing";
    real_volume_query = nt_entry().nt_query_volume_information_file;
    real_final_path = nt_entry().get_final_path_name_by_handle;
    const auto query = replace_entry(nt_entry().nt_query_volume_information_file, &FakeVolumeQuery);
    const auto final_path = replace_entry(nt_entry().get_final_path_name_by_handle, &ShareFinalPath);
    const NTSTATUS failure = static_cast<NTSTATUS>(0xC0000010);
    const struct {
        const char* what;
        VolumeAnswer answer;
        volume_verdict verdict;
    } cases[] = {
        {"a local volume that keeps descriptors", {}, volume_verdict::guards},
        {"the name of its file system cut",
         {0, 0, 0, 0, FileFsAttributeInformation, static_cast<NTSTATUS>(0x80000005)},
         volume_verdict::guards},
        {"no descriptors kept", {FILE_PERSISTENT_ACLS}, volume_verdict::keeps_no_descriptors},
        {"a remote device", {0, 0x10}, volume_verdict::remote},
        {"a network file system", {0, 0, FILE_DEVICE_NETWORK_FILE_SYSTEM}, volume_verdict::remote},
        {"a share's path",
         {0, 0, 0, 0, FileFsAttributeInformation, 0, L"\\\\?\\UNC\\host\\share\\held"},
         volume_verdict::remote},
        {"the attribute query fails", {0, 0, 0, failure}, volume_verdict::unknown},
        {"the device query fails", {0, 0, 0, failure, FileFsDeviceInformation}, volume_verdict::unknown},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        volume_answer = &c.answer;
        std::unique_ptr<held_folder> folder;
        ASSERT_EQ(make_held_folder(path + std::to_wstring(++made), nullptr, folder), held_folder_creation::made);
        EXPECT_EQ(folder->volume(), c.verdict);
    }
    volume_answer = nullptr;

    const auto absent = replace_entry(nt_entry().nt_query_volume_information_file,
                                      decltype(nt_entry().nt_query_volume_information_file){});
    std::unique_ptr<held_folder> folder;
    ASSERT_EQ(make_held_folder(path + L"-not-asked", nullptr, folder), held_folder_creation::made);
    EXPECT_EQ(folder->volume(), volume_verdict::not_asked);
}

// Under WOW64 a folder inside the system folder, however its path names it,
// is redirected for the programs started from it; the system folder is the
// machine's of the test's making.  A folder elsewhere, or a process without
// WOW64, is not.
TEST_F(HeldFolderTest, IsRedirectedForProgramsUnderWow64InsideTheSystemFolderAlone) {
    // Builds scratch\Windows\System32 and a sibling System32x for FakeMachine to treat as the
    // machine's folders.
    const std::wstring windows = scratch + L"Windows";
    const std::wstring system = windows + L"\\System32";
    // System32x lets one row check that a shared name prefix is not enough.
    for (const std::wstring& folder : {windows, system, system + L"x"})
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // The link points at the system folder, so the link row is redirected through the folder's
    // final path.
    fixtures::HostLink link(std::string(scratch.begin(), scratch.end()) + "link");
    const bool linked = link.PointAt(std::string(system.begin(), system.end()));
    const auto no_final_path = decltype(nt_entry().get_final_path_name_by_handle){};
    const auto no_wow64_query = decltype(nt_entry().is_wow64_process){};
    const struct {
        const char* what;
        std::wstring parent;  // of the folder made
        BOOL wow64;
        bool redirected;
        std::wstring windows = L"";  // of the machine, when not `windows`
        bool without_final_path = false;
        bool without_wow64_query = false;
    } cases[] = {
        {"inside the system folder", system, TRUE, true},
        {"deeper inside it", system + L"\\config", TRUE, true},
        {"named in another case", scratch + L"WINDOWS\\system32", TRUE, true},
        {"reached through a link", scratch + L"link", TRUE, true},
        {"without the final-path call, named in another case", scratch + L"windows\\SYSTEM32", TRUE, true, L"", true},
        {"a system folder that cannot be opened", scratch, TRUE, true, scratch + L"Missing"},
        {"beside it, under a name that begins the same", system + L"x", TRUE, false},
        {"elsewhere", scratch, TRUE, false},
        {"without WOW64", system, FALSE, false},
        {"on a system that cannot tell WOW64", system, TRUE, false, L"", false, true},
    };
    ASSERT_TRUE(CreateDirectoryW((system + L"\\config").c_str(), nullptr));
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Link rows cannot run without the link; the skip after the loop reports them.
        if (!linked && c.parent == scratch + L"link") continue;  // said as a skip below
        const fs_fixtures::FakeMachine machine(c.windows.empty() ? windows : c.windows, c.wow64);
        // Replacing an entry with its current value keeps it, so each row restores its entries the
        // same way when the row ends.
        auto final_path =
            replace_entry(nt_entry().get_final_path_name_by_handle,
                          c.without_final_path ? no_final_path : nt_entry().get_final_path_name_by_handle);
        auto wow64_query = replace_entry(nt_entry().is_wow64_process,
                                         c.without_wow64_query ? no_wow64_query : nt_entry().is_wow64_process);
        std::unique_ptr<held_folder> folder;
        // Each row makes its own folder, run1, run2 and so on, under its parent.
        ASSERT_EQ(make_held_folder(c.parent + L"\\run" + std::to_wstring(++made), nullptr, folder),
                  held_folder_creation::made);
        EXPECT_EQ(folder->redirected_for_programs(), c.redirected);
    }
    if (!linked)
        GTEST_SKIP() << "the row reached through a link: no link of the host can be made here, and "
                        "CreateSymbolicLinkW makes none under Wine";
}

}  // namespace
