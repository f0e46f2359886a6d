/*
 * Tests the size format from CreateSizeFormat, which turns a byte count into a number and a unit
 * name from the message catalogue, and reads such texts back in powers of 1024. When Format is
 * asked for automatic choices, PickUnit chooses the unit and PickDecimals the fraction digits. The
 * fixture's layer gives en-US number settings, and reloading it changes the separators both ways.
 * SubformatSize takes its unit from a placeholder's style part.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/format/size_format.h"
#include "core/objects/variant.h"
#include "tests/core/format/size_error_format_fixture.h"

namespace Processor {
namespace {

using fixtures::Narrow;

// The catalogue gives the unit names.
class SizeFormatTest : public fixtures::CatalogueAndLocale {
protected:
    std::string Format(double bytes, int unit = UnitAutomatic, int decimals = AutomaticDecimals) {
        // Starting from "stale" shows that Format replaces the text.
        String out("stale");
        const int length = format_->Format(out, bytes, unit, decimals);
        EXPECT_EQ(length, out.length());
        return Narrow(out);
    }
    std::pair<double, int> Parse(const char* text) {
        int position = -1;
        const double bytes = format_->Parse(String(text), &position);
        return {bytes, position};
    }

    std::unique_ptr<SizeFormat> format_{CreateSizeFormat()};
};

TEST_F(SizeFormatTest, PicksTheUnitByThresholdsOf999) {
    const struct {
        double bytes;
        int minimumUnit;
        int unit;
    } cases[] = {
        {0, 0, UnitBytes},    {999, 0, UnitBytes}, {1000, 0, UnitKB}, {1022976, 0, UnitKB},
        {1022977, 0, UnitMB}, {1e20, 0, UnitTB},   {10, 3, UnitGB},   {-5, 0, UnitBytes},
    };
    for (const auto& c : cases) EXPECT_EQ(format_->PickUnit(c.bytes, c.minimumUnit), c.unit) << c.bytes;
}

TEST_F(SizeFormatTest, PicksDecimalsForAboutFourDigits) {
    const struct {
        double bytes;
        int unit;
        int maximum;
        int decimals;
    } cases[] = {
        {1536, UnitKB, 1000, 3},  {102400, UnitKB, 1000, 1},  {1536, UnitKB, 2, 2},
        {10240, UnitKB, 1000, 2}, {1024000, UnitKB, 1000, 0}, {1000000, UnitAutomatic, 1000, 1},  // 976.6 KB
    };
    for (const auto& c : cases) EXPECT_EQ(format_->PickDecimals(c.bytes, c.unit, c.maximum), c.decimals) << c.bytes;
}

TEST_F(SizeFormatTest, FormatsWithTheUnitText) {
    const struct {
        double bytes;
        int unit;
        int decimals;
        const char* text;
    } cases[] = {
        {0, UnitAutomatic, AutomaticDecimals, "0 bytes"},
        {999, UnitAutomatic, AutomaticDecimals, "999 bytes"},
        {1024, UnitAutomatic, AutomaticDecimals, "1 KB"},
        {1536, UnitAutomatic, AutomaticDecimals, "1.500 KB"},
        {1000, UnitAutomatic, AutomaticDecimals, "0.977 KB"},
        {1048576, UnitAutomatic, AutomaticDecimals, "1 MB"},
        {1536, UnitKB, 1, "1.5 KB"},
        {1536, UnitBytes, 0, "1,536 bytes"},
        {3.5 * 1073741824, UnitGB, AutomaticDecimals, "3.500 GB"},
        {5e15, UnitAutomatic, AutomaticDecimals, "4,547 TB"},
    };
    // Whole values drop the fraction, 1024 giving "1 KB". 5e15 bytes is about 4,547.5 TB: still
    // TB, as the largest unit, with no decimals and grouped digits.
    for (const auto& c : cases) EXPECT_EQ(Format(c.bytes, c.unit, c.decimals), c.text) << c.text;
}

TEST_F(SizeFormatTest, UnitAndDecimalsOutsideTheirRangeStayInTheTables) {
    EXPECT_EQ(Format(1536, 9, AutomaticDecimals), "1.500 KB");  // unit chosen
    EXPECT_EQ(Format(1536, -2, 1), "1.5 KB");
    EXPECT_EQ(Format(1536, UnitKB, 7), "1.500 KB");   // at most 3 digits
    EXPECT_EQ(Format(1536, UnitKB, -4), "1.500 KB");  // chosen
}

TEST_F(SizeFormatTest, ParsesANumberAndAUnitInAnyCase) {
    const struct {
        const char* text;
        double bytes;
        int position;
    } cases[] = {
        {"2 GB", 2147483648.0, 4}, {"0 KB", 0, 1},   {"12 apples", 12, 3},
        {"1.5 kb", 1536, 6},       {"3bytes", 3, 6}, {"1 tb!", 1099511627776.0, 4},
        {"7  MB", 7340032, 5},     {"x 1 KB", 0, 0}, {"", 0, 0},
    };
    // Spaces before the unit are skipped and the unit matches in any case. Without a unit, the
    // position stops after the number and one space, "12 apples" at 3. Text not starting with a
    // number gives 0 at 0.
    for (const auto& c : cases) EXPECT_EQ(Parse(c.text), std::make_pair(c.bytes, c.position)) << c.text;
    // A null position pointer is accepted.
    EXPECT_EQ(format_->Parse(String("4 KB"), nullptr), 4096);
}

TEST_F(SizeFormatTest, ParsesWithTheUsersDecimalSeparator) {
    layer_.Set(LOCALE_SDECIMAL, L",");
    layer_.Set(LOCALE_STHOUSAND, L".");
    layer_.Reload();
    // The user's ',' is the decimal separator both ways: "1,5 kb" is 1536, and 1536 bytes is
    // written "1,500 KB".
    EXPECT_EQ(Parse("1,5 kb"), std::make_pair(1536.0, 6));
    EXPECT_EQ(Format(1536), "1,500 KB");
}

TEST_F(SizeFormatTest, BufferGetsTheTextOnlyWhenItFits) {
    wchar_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // The 4 units are followed by a terminating null, since wstring(buffer) stops there.
    ASSERT_EQ(format_->FormatToBuffer(buffer, 8, 1024, UnitAutomatic, AutomaticDecimals), 4);
    EXPECT_EQ(std::wstring(buffer), L"1 KB");
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // With room for only 3, the answer is still the 4 needed and nothing is written.
    EXPECT_EQ(format_->FormatToBuffer(buffer, 3, 1024, UnitAutomatic, AutomaticDecimals), 4);
    EXPECT_EQ(buffer[0], L'#');
}

TEST_F(SizeFormatTest, PlaceholderTakesTheUnitFromItsStyle) {
    SubformatSize subformat;
    const struct {
        Variant value;
        const char* style;
        const char* text;
    } cases[] = {
        {Variant::Double(1048576), "MB", "size: 1 MB"},
        {Variant::Double(1048576), "kb", "size: 1 MB"},  // not a unit name: chosen
        {Variant::ULong(1536), "bytes", "size: 1,536 bytes"},
        {Variant::Long(2048), "", "size: 2 KB"},
        {Variant::ULong(1048576), "GB", "size: 0.001 GB"},
    };
    // A style naming a unit exactly as the catalogue spells it fixes the unit, showing 1 MB as
    // 0.001 GB. Lower-case "kb" or an empty style lets the unit be chosen, and Format appends
    // after the existing "size: ".
    for (const auto& c : cases) {
        String parts[PlaceholderPartCount] = {String(), String("0"), String("size"), String(c.style), String()};
        String out("size: ");
        const int length = subformat.Format(c.value, out, parts);
        EXPECT_EQ(length, out.length());
        EXPECT_EQ(Narrow(out), c.text);
    }
}

TEST_F(SizeFormatTest, PlaceholderPassesConversionErrorsOn) {
    SubformatSize subformat;
    String parts[PlaceholderPartCount];
    String out;
    // An empty variant cannot become a byte count, and its conversion error leaves the subformat.
    EXPECT_THROW(subformat.Format(Variant(), out, parts), Variant::Error);
}

}  // namespace
}  // namespace Processor
