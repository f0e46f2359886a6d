/*
 * Tests Processor::String and the byte-level helpers around it. 8-bit text is widened one byte per
 * code unit, and conversions into fixed buffers honour the buffer length including the terminator.
 * ScopedBuffer owns either an adopted block or a narrowed copy. 64-bit numbers are formatted from
 * two halves and parsed in decimal or hex, and an allocation probe checks that temporary and
 * adopted blocks are freed.
 */
#include "core/base/string.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "tests/core/allocation_probe.h"

namespace {

using Processor::String;

TEST(StringTest, EightBitTextWidensByteForByte) {
    // Each byte becomes the code unit of the same value, with no UTF-8 decoding: 0xE9 stays 0xE9.
    const String text("A\x7F\x80\xE9\xFF");
    ASSERT_EQ(text.length(), 5);
    const char16_t expected[] = {u'A', 0x7F, 0x80, 0xE9, 0xFF};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(text.charAt(i), expected[i]) << i;
}

TEST(StringTest, NullTextsGiveEmptyString) {
    EXPECT_TRUE(String(static_cast<const char*>(nullptr)).isEmpty());
    EXPECT_TRUE(String(static_cast<const wchar_t*>(nullptr)).isEmpty());
    EXPECT_FALSE(String(L"x").isBogus());
}

TEST(StringTest, ComparesWithWideTextAndWithLiteral) {
    const String text(L"caf\u00E9");
    EXPECT_TRUE(text == L"caf\u00E9");
    EXPECT_FALSE(text == L"cafe");
    // A null wide text never equals a non-empty string.
    EXPECT_FALSE(text == static_cast<const wchar_t*>(nullptr));
    EXPECT_TRUE(String(L"short") == "short");
    EXPECT_FALSE(String(L"short") == "long");
}

TEST(StringTest, WidenAndNarrowBytesRespectTheBufferSize) {
    const struct {
        int dstLen;
        int srcLen;
        std::wstring wide;
    } cases[] = {{0, 3, L"##"}, {1, 3, L""}, {3, 3, L"ab"}, {4, 3, L"ab\u00E9"}, {10, 2, L"ab"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dstLen);
        // The leading '#' shows any write at index 0, and the zeroed rest ends whatever prefix is
        // written.
        wchar_t wide[10] = {L'#', L'#', L'#'};
        Processor::WidenBytes(wide, c.dstLen, "ab\xE9", c.srcLen);
        if (c.dstLen == 0) {
            EXPECT_EQ(wide[0], L'#');  // nothing written, not even the terminator
        } else {
            EXPECT_EQ(std::wstring(wide), c.wide);
        }
        char narrow[10] = {'#', '#', '#'};
        // Narrowing keeps each unit's low byte, so 0x20AC becomes 0xAC.
        Processor::NarrowBytes(narrow, c.dstLen, L"ab\u20AC", c.srcLen);
        if (c.dstLen == 0) {
            EXPECT_EQ(narrow[0], '#');
        } else {
            std::string expected;
            // The expected narrow text is the wide row with its third unit replaced by 0xAC, since
            // the narrow source's third unit is 0x20AC.
            for (wchar_t unit : c.wide) expected.push_back(static_cast<char>(unit == L'\u00E9' ? 0xAC : unit));
            EXPECT_EQ(std::string(narrow), expected);
        }
    }
}

TEST(StringTest, CopiesRoundTripTheLowBytes) {
    wchar_t* wide = nullptr;
    Processor::NewWideCopy(&wide, "x\xE9");
    // Adopt takes over the block from NewWideCopy, so the holder frees it.
    const Processor::ScopedBuffer wideHolder = Processor::ScopedBuffer::Adopt(wide);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wideHolder.Wide(), wide) << "the holder owns the block it was given";
    EXPECT_EQ(std::wstring(wide), L"x\u00E9");

    Processor::ScopedBuffer narrow(L"x\u00E9\u20AC");
    EXPECT_EQ(std::string(narrow.Narrow()), "x\xE9\xAC");

    // Preset to a non-null value to show that NewWideCopy writes null for a null source.
    wchar_t* none = reinterpret_cast<wchar_t*>(1);
    Processor::NewWideCopy(&none, nullptr);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Processor::ScopedBuffer(static_cast<const wchar_t*>(nullptr)).Narrow(), nullptr);
}

// A writable wide text would leave it open whether the buffer adopts or
// copies it: only Adopt adopts, and only a const text is copied.
static_assert(!std::is_constructible_v<Processor::ScopedBuffer, wchar_t*>);
static_assert(!std::is_constructible_v<Processor::ScopedBuffer, void*>);
static_assert(std::is_constructible_v<Processor::ScopedBuffer, const wchar_t*>);

// The widened copy that the 8-bit constructor makes is freed again, as is
// every block that a buffer adopts.
TEST(StringTest, TemporaryCopiesAreFreed) {
    {
        // Each probe is scoped around one check so that their counts don't mix.
        fixtures::AllocationProbe probe;
        { const String text("x\xE9"); }
        EXPECT_EQ(probe.Outstanding(), 0) << "8-bit constructor";
    }
    fixtures::AllocationProbe probe;
    { const Processor::ScopedBuffer adopted = Processor::ScopedBuffer::Adopt(::operator new(8)); }
    EXPECT_EQ(probe.Outstanding(), 0) << "adopted block";
}

TEST(StringTest, UInt64ToDecimalWritesDigitsWithoutLeadingZeros) {
    const struct {
        uint32_t low, high;
        const wchar_t* text;
    } cases[] = {{0, 0, L"0"},
                 {7, 0, L"7"},
                 {10, 0, L"10"},
                 {1000000, 0, L"1000000"},
                 {0xFFFFFFFF, 0, L"4294967295"},
                 {0, 1, L"4294967296"},
                 {0x89E80000, 0x8AC72304, L"10000000000000000000"},
                 {0xFFFFFFFF, 0xFFFFFFFF, L"18446744073709551615"}};
    // low and high are the 32-bit halves: {0, 1} is 2^32, and 0x8AC72304 above 0x89E80000 is
    // 10^19.
    for (const auto& c : cases) {
        // 21 units fit the 20 digits of 2^64-1 plus the terminator.
        wchar_t buffer[21];
        const wchar_t* last = Processor::UInt64ToDecimal(buffer, c.low, c.high);
        EXPECT_EQ(std::wstring(buffer), c.text);
        // The return points at the last digit, not at the terminator.
        EXPECT_EQ(last, buffer + std::wcslen(c.text) - 1);
    }
}

TEST(StringTest, ParseUInt64AcceptsDecimalAndBothHexForms) {
    const struct {
        const wchar_t* text;
        bool ok;
        uint64_t value;
    } cases[] = {
        {L"  123  ", true, 123},
        {L"0", true, 0},
        {L"0x1F", true, 31},
        {L"0X1f", true, 31},
        {L"1Fh", true, 31},
        {L"1fH  ", true, 31},
        {L"18446744073709551615", true, UINT64_MAX},
        {L"0xFFFFFFFFFFFFFFFF", true, UINT64_MAX},
        {L"1F", false, 0},
        {L"1F h", false, 0},
        {L"5x1", false, 0},
        {L"0x", false, 0},
        {L"x1", false, 0},
        {L"0x1x2", false, 0},
        {L"0x1Fh", false, 0},
        {L"12 3", false, 0},
        {L"-1", false, 0},
        {L"12.5", false, 0},
        {L"", false, 0},
        {L"   ", false, 0},
        {L"h", false, 0},
        {L"18446744073709551616", false, 0},
    };
    // In radix 10, text may be decimal, hex with a 0x prefix, or hex with an h suffix, never both.
    // Surrounding spaces are skipped, inner ones fail, and 2^64 overflows.
    for (const auto& c : cases) {
        SCOPED_TRACE(Processor::ScopedBuffer(c.text).Narrow());
        // Preset so the value is compared only on success; a false result leaves it unchecked.
        uint64_t value = 99;
        EXPECT_EQ(Processor::ParseUInt64(&value, c.text, 10), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(StringTest, ParseUInt64WithOtherRadixTakesDigitsOnly) {
    uint64_t value = 0;
    EXPECT_TRUE(Processor::ParseUInt64(&value, L"ff", 16));
    EXPECT_EQ(value, 255u);
    // With any other radix, neither hex marker is accepted, only that radix's digits.
    EXPECT_FALSE(Processor::ParseUInt64(&value, L"0x1", 16));
    EXPECT_FALSE(Processor::ParseUInt64(&value, L"1h", 16));
    EXPECT_TRUE(Processor::ParseUInt64(&value, L"777", 8));
    EXPECT_EQ(value, 511u);
    EXPECT_FALSE(Processor::ParseUInt64(&value, L"8", 8));
}

}  // namespace
