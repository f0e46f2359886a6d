#include "fs/services/temp_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "fs/win32/nt_native.h"
#include "fs/win32/win32_path.h"
#include "tests/fs/win32_fixtures.h"

namespace {

using namespace Processor;

TEST(GuidText, FreshUpperCaseGuids) {
    String first, second;
    first = "old content";
    ASSERT_EQ(MakeGuidText(first), 36);
    ASSERT_EQ(MakeGuidText(second), 36);
    EXPECT_NE(first, second);
    for (const String* text : {&first, &second}) {
        for (int i = 0; i < 36; ++i) {
            const UChar c = text->charAt(i);
            if (i == 8 || i == 13 || i == 18 || i == 23)
                EXPECT_EQ(c, u'-') << i;
            else
                EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << i;
        }
    }
}

TEST(TempDirectory, IsTheSystemsTemporaryPath) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    std::wstring expected;
    ASSERT_TRUE(resolve_path(L"", expected, temp));
    file_object_ptr<i_dir> folder(OpenTempDirectory());
    ASSERT_TRUE(folder);
    EXPECT_EQ(std::wstring(folder->system_path()), expected);
}

// The Temp folder of the Windows folder that the system answers; none where
// the answer does not fit or the system has no such call.
TEST(WindowsTempDirectory, IsTheTempOfTheMachinesWindowsFolder) {
    const std::wstring scratch = fs_fixtures::ScratchPath();
    const struct {
        const char* what;
        std::wstring windows;
        std::wstring temp;  // empty: none
    } cases[] = {
        {"a folder", scratch + L"Win", scratch + L"Win\\Temp\\"},
        {"an answer longer than a path", scratch + std::wstring(300, L'w'), L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs_fixtures::FakeMachine machine(c.windows, FALSE);
        file_object_ptr<i_dir> folder(OpenWindowsTempDirectory());
        ASSERT_EQ(static_cast<bool>(folder), !c.temp.empty());
        if (folder) {
            EXPECT_EQ(std::wstring(folder->system_path()), c.temp);
        }
    }
    const auto absent = fs_fixtures::replace_entry(nt_entry().get_system_windows_directory,
                                                   decltype(nt_entry().get_system_windows_directory){});
    EXPECT_FALSE(file_object_ptr<i_dir>(OpenWindowsTempDirectory())) << "without the call";
}

}  // namespace
