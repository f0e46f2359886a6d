#include "fs/system/process_dirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "fs/win32/win32_path.h"
#include "tests/fs/win32_fixtures.h"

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

namespace {

// The program's path as a fake of GetModuleFileNameW answers it, with the
// buffer sizes that it was asked with.
std::wstring fake_program_path;
std::vector<DWORD> asked_units;

// As the system answers: a buffer too small gets the path cut to it and
// terminated, and the answer is the buffer's size.
DWORD WINAPI FakeModuleFileName(HMODULE, LPWSTR path, DWORD units) {
    asked_units.push_back(units);
    if (units == 0) return 0;
    const DWORD length = static_cast<DWORD>(fake_program_path.size());
    const DWORD copied = std::min(length, units - 1);
    std::wmemcpy(path, fake_program_path.c_str(), copied);
    path[copied] = 0;
    if (copied == length) return length;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return units;
}

// A program path longer than MAX_PATH, which no program under Wine can be
// started from, read whole through the NT folder's module path; one past
// the longest NT path is never whole.
TEST(ProcessDirs, ModulePathOfAnyLengthIsReadWhole) {
    auto fake = fs_fixtures::replace_entry(nt_entry().get_module_file_name, &FakeModuleFileName);
    winnt_dir root{std::wstring()};
    const struct {
        size_t units;
        bool whole;
    } cases[] = {{MAX_PATH - 1, true}, {MAX_PATH, true}, {3000, true}, {32767, true}, {40000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        fake_program_path = L"C:\\" + std::wstring(c.units - 13, L'd') + L"\\setup.exe";
        asked_units.clear();
        std::unique_ptr<wchar_t[]> path(read_module_path(root));
        ASSERT_EQ(path != nullptr, c.whole);
        if (path) {
            EXPECT_EQ(path.get(), fake_program_path);
        }
        ASSERT_FALSE(asked_units.empty());
        EXPECT_EQ(asked_units.front(), static_cast<DWORD>(MAX_PATH + 1));
        EXPECT_GT(asked_units.back(), c.whole ? c.units : 32767u) << "the buffer grew";
    }
}

}  // namespace
