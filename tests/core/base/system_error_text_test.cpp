// The system's message texts: run by the core's test program and again by
// the one that Wine runs as Windows 98, where they take the ANSI call.
#include <gtest/gtest.h>

#include "core/base/error.h"

namespace {

using Common::Error;

constexpr uint32_t Site = 0x1234;
constexpr uint32_t Module = 0xABCD;

TEST(SystemErrorTextTest, KnownValueGivesTidySystemMessage) {
    Processor::String text;
    Common::SystemErrorText(text, 0x80070005);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LT(text.indexOf(u'\r'), 0);
    EXPECT_FALSE(text.endsWith(icu::UnicodeString(u'.')));

    Error error(Site, Module, 0x40014);
    error.SetWin32Cause(5);  // ERROR_ACCESS_DENIED
    EXPECT_EQ(error.GetCause().Text(), text);
}

TEST(SystemErrorTextTest, UnknownValueGivesEmptyText) {
    Processor::String text(L"stale");
    Common::SystemErrorText(text, 0x2000BEEF);
    EXPECT_TRUE(text.isEmpty());
}

}  // namespace
