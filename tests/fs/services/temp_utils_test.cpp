#include "fs/services/temp_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "fs/win32/win32_path.h"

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

}  // namespace
