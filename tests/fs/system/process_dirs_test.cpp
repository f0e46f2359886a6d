#include "fs/system/process_dirs.h"

#include <gtest/gtest.h>

#include <string>

#include "fs/win32/win32_path.h"

namespace {

TEST(ProcessDirs, CurrentDirectoryAndModulePath) {
    wchar_t current[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 0u);
    std::wstring expected;
    ASSERT_TRUE(resolve_path(L"", expected, current));
    ASSERT_NE(current_dir(), nullptr);
    EXPECT_EQ(std::wstring(current_dir()->system_path()), expected);
    EXPECT_EQ(current_dir(), current_dir());
    EXPECT_STREQ(root_dir()->system_path(), L"");

    wchar_t program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    EXPECT_STREQ(module_path(), program);

    // A buffer that cannot hold the path gives no text rather than a cut one.
    wchar_t small[4] = L"xyz";
    EXPECT_EQ(root_dir()->module_file_name(small, 4), 0);
    EXPECT_STREQ(small, L"");
}

}  // namespace
