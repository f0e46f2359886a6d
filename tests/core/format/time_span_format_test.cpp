/*
 * Checks that the object from CreateTimeSpanFormat writes a millisecond count as
 * hours:minutes:seconds, optionally with ".mmm", that it replaces what the String held, and that
 * it returns the written length.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/format/time_span_format.h"

namespace Processor {
namespace {

TEST(TimeSpanFormat, WritesHoursMinutesSecondsAndMilliseconds) {
    std::unique_ptr<TimeSpanFormat> format(CreateTimeSpanFormat());
    ASSERT_TRUE(format);
    const struct {
        uint32_t milliseconds;
        bool withMilliseconds;
        const char* text;
    } cases[] = {
        {3723004, false, "01:02:03"},
        {3723004, true, "01:02:03.004"},
        {0, false, "00:00:00"},
        {0, true, "00:00:00.000"},
        {59999, false, "00:00:59"},
        {59999, true, "00:00:59.999"},
        {360000000, false, "100:00:00"},  // hours take the digits they need
        {UINT32_MAX, true, "1193:02:47.295"},
    };
    for (const auto& c : cases) {
        // The String starts non-empty, so any leftover content would show in the result.
        String out("stale");
        const int length = format->Format(out, c.milliseconds, c.withMilliseconds);
        std::string text;
        // Each UTF-16 unit is narrowed to a char, which is enough for digits, colons and dots.
        for (int32_t i = 0; i < out.length(); ++i) text += static_cast<char>(out[i]);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(length, out.length());
    }
}

}  // namespace
}  // namespace Processor
