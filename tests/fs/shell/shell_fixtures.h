// Shared by the tests of the shell folder and its notifications: COM for
// the test's thread, the shell root and a scratch folder opened through the
// shell.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fs/shell/shell_dir.h"
#include "fs/shell/shell_library.h"
#include "tests/fs/win32_fixtures.h"

namespace shell_fixtures {

inline void WriteTestFile(const std::wstring& path, const std::string& content) {
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, content.size());
}

inline std::wstring PathOf(i_dir& folder) { return folder.system_path(); }

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = shell_root_dir();
        ASSERT_TRUE(root);
        ASSERT_TRUE(shell_calls.CoInitialize);
        com_initialised = SUCCEEDED(shell_calls.CoInitialize(nullptr));
        scratch = fs_fixtures::ScratchPath();
        folder.reset(root->open_dir_by_name(scratch.c_str()));
        ASSERT_TRUE(folder) << std::hex << root->last_error.Code();
    }

    void TearDown() override {
        folder.reset();
        if (com_initialised) shell_calls.CoUninitialize();
    }

    win32_shell_dir* root = nullptr;
    bool com_initialised = false;
    std::wstring scratch;  // ends in '\'
    file_object_ptr<i_dir> folder;
};

}  // namespace shell_fixtures
