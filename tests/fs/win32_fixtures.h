// Shared by the tests of the Win32 folders and files: a scratch folder as a
// folder object, the replacement of one system entry point for a scope, and
// a machine's folders of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fs/nt/winnt_dir.h"
#include "fs/system/process_dirs.h"
#include "fs/win32/nt_native.h"
#include "tests/support/test_paths.h"

namespace fs_fixtures {

using fixtures::Widen;

// The test's fresh scratch folder, ending in '\'.
inline std::wstring ScratchPath() { return Widen(fixtures::ScratchFolder()) + L"\\"; }

inline file_object_ptr<win32_dir> OpenFolder(const std::wstring& path) {
    return file_object_ptr<win32_dir>(current_dir()->new_dir_object(path.c_str()));
}

// Puts `fake` in place of one entry of the system entry-point table until
// the end of the scope.
template <class Function>
class replaced_entry {
public:
    replaced_entry(Function& entry, Function fake) : entry_(entry), saved_(entry) { entry_ = fake; }
    ~replaced_entry() { entry_ = saved_; }
    replaced_entry(const replaced_entry&) = delete;
    replaced_entry& operator=(const replaced_entry&) = delete;

private:
    Function& entry_;
    Function saved_;
};

template <class Function>
replaced_entry<Function> replace_entry(Function& entry, Function fake) {
    return replaced_entry<Function>(entry, fake);
}

// The answers of FakeMachine, while one lives.
struct fake_machine_answers {
    std::wstring windows_folder;
    BOOL wow64;
};
inline const fake_machine_answers* fake_machine = nullptr;

// A path answered as GetSystemDirectoryW answers it.
inline UINT AnswerFolder(const std::wstring& path, LPWSTR buffer, UINT units) {
    if (path.size() >= units) return static_cast<UINT>(path.size() + 1);
    std::copy_n(path.c_str(), path.size() + 1, buffer);
    return static_cast<UINT>(path.size());
}
inline UINT WINAPI FakeSystemWindowsDirectory(LPWSTR buffer, UINT units) {
    return AnswerFolder(fake_machine->windows_folder, buffer, units);
}
inline UINT WINAPI FakeSystemDirectory(LPWSTR buffer, UINT units) {
    return AnswerFolder(fake_machine->windows_folder + L"\\System32", buffer, units);
}
inline BOOL WINAPI FakeIsWow64Process(HANDLE, PBOOL wow64) {
    *wow64 = fake_machine->wow64;
    return TRUE;
}

// For the scope, the machine's Windows folder is `windows_folder`, its system
// folder that folder's System32, and the process runs under WOW64 or not as
// `wow64` says, as far as the library asks the entry-point table.  The
// folders are not made.
class FakeMachine {
public:
    FakeMachine(std::wstring windows_folder, BOOL wow64)
        : answers_{std::move(windows_folder), wow64},
          windows_(nt_entry().get_system_windows_directory, &FakeSystemWindowsDirectory),
          system_(nt_entry().get_system_directory, &FakeSystemDirectory),
          wow64_(nt_entry().is_wow64_process, &FakeIsWow64Process) {
        fake_machine = &answers_;
    }
    ~FakeMachine() { fake_machine = nullptr; }
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

private:
    fake_machine_answers answers_;
    replaced_entry<decltype(nt_entry_points::get_system_windows_directory)> windows_;
    replaced_entry<decltype(nt_entry_points::get_system_directory)> system_;
    replaced_entry<decltype(nt_entry_points::is_wow64_process)> wow64_;
};

// Creates (or truncates) a file of the folder with the given content.
inline void MakeFile(win32_dir& folder, const wchar_t* name, const std::string& content) {
    file_object_ptr<rio_file> file(folder.create_file(name, false, nullptr));
    ASSERT_TRUE(file) << std::hex << folder.last_error.Code();
    uint32_t written = 0;
    file->write(content.data(), static_cast<uint32_t>(content.size()), &written);
    ASSERT_EQ(written, content.size());
}

// A test on a fresh scratch folder, opened as a folder object.
class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = ScratchPath();
        folder = OpenFolder(scratch);
        ASSERT_TRUE(folder);
    }

    void MakeFile(const wchar_t* name, const std::string& content) { fs_fixtures::MakeFile(*folder, name, content); }

    std::wstring scratch;  // ends in '\'
    file_object_ptr<win32_dir> folder;
};

inline uint32_t CodeOf(file_object& object) { return object.last_error.Code(); }

inline const char* LabelOf(const Common::Error& error) {
    return error.Record() ? error.Record()->routines->GetNarrowField(error.Record(), "function") : nullptr;
}

// What "PDRN" of either flavour refuses before any call: UNC paths, the
// computer root and drive roots.
inline void ExpectRebootRenamesRefused(win32_dir& folder) {
    const struct {
        const wchar_t* from;
        const wchar_t* to;  // null: deletion
    } cases[] = {
        {L"\\\\server\\share\\f.txt", nullptr},
        {L"f.txt", L"\\\\server\\share\\g.txt"},
        {nullptr, nullptr},
        // The computer root is no target: this must not become a deletion.
        {L"f.txt", L"C:\\.."},
        // Nor is a drive's root, nor the computer root a source.
        {L"C:\\", nullptr},
        {L"\\", L"f.txt"},
        {L"f.txt", L"D:\\"},
        {L"C:\\..", nullptr},
    };
    for (const auto& c : cases) {
        rename_at_reboot_request request{};
        request.code = control_code::rename_at_reboot;
        request.from = c.from;
        request.to = c.to;
        folder.control(request);
        EXPECT_EQ(CodeOf(folder), Common::RenameError);
        EXPECT_EQ(LabelOf(folder.last_error), nullptr) << "refused before any call";
    }
}

}  // namespace fs_fixtures
