/*
 * Tests the number formats from CreateNumberFormat and CreateNumberFormatICU: the Hex and Simple
 * radix kinds, a pattern-driven ICU format, and the Locale kind that reads separators, grouping,
 * digits and sign style through a TableLocaleLayer. Format writes into a String that starts
 * non-empty, and its returned length is checked against the text. FormatToBuffer writes only when
 * the whole text fits and answers the length needed. Parse returns the value and stores how many
 * units it read. Locale cases change a setting and call Reload before formatting or parsing; the
 * last test reloads through the hidden window's WM_SETTINGCHANGE instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "core/format/format_handler.h"
#include "core/format/number_format.h"
#include "core/objects/singleton.h"
#include "core/objects/variant.h"
#include "tests/core/locale_layer_fixture.h"

namespace Processor {
namespace {

// Sets raw payload bits, so a 64-bit tag can carry all ones or only the sign bit.
Variant Value(Variant::Type tag, uint64_t bits) {
    Variant value;
    value.tag = tag;
    value.payload.ulong64 = bits;
    return value;
}

// Keeps only the low 8 bits of each unit; the texts compared here are ASCII.
std::string Narrow(const String& text) {
    std::string bytes;
    for (int32_t i = 0; i < text.length(); ++i) bytes += static_cast<char>(text[i]);
    return bytes;
}

std::string FormatText(NumberFormat& format, const Variant& value, int minDigits = 0) {
    // Starting from "stale" shows that Format replaces the text rather than appending, and that an
    // unsupported value leaves it empty.
    String out("stale");
    const int length = format.Format(out, value, minDigits);
    EXPECT_EQ(length, out.length());
    return Narrow(out);
}

struct FixedCase {
    int kind;
    Variant value;
    int minDigits;
    const char* text;
};

TEST(NumberFormatFixedRadix, FormatsIntegersAsUnsignedWords) {
    // Signed 32-bit -1 comes out as its unsigned word, and 64-bit all ones as 64 bits. minDigits
    // pads with zeros, and doubles, strings and empty variants give no text in these kinds.
    const FixedCase cases[] = {
        {Hex, Variant::Long(-1), 0, "FFFFFFFF"},
        {Simple, Variant::Long(-1), 0, "4294967295"},
        {Hex, Value(Variant::TLong64, ~0ull), 0, "FFFFFFFFFFFFFFFF"},
        {Simple, Value(Variant::TLong64, ~0ull), 0, "18446744073709551615"},
        {Hex, Value(Variant::TULong, 0), 4, "0000"},
        {Hex, Value(Variant::TULong, 0x1A), 8, "0000001A"},
        {Simple, Value(Variant::TULong, 0), 0, "0"},
        {Hex, Variant::Double(2.0), 0, ""},
        {Simple, Variant("12"), 0, ""},
        {Simple, Variant(), 3, ""},
    };
    for (const FixedCase& c : cases) {
        std::unique_ptr<NumberFormat> format(CreateNumberFormat(c.kind));
        EXPECT_EQ(FormatText(*format, c.value, c.minDigits), c.text) << c.text;
    }
}

TEST(NumberFormatFixedRadix, MinimumDigitsStopAtTheFixedBuffer) {
    std::unique_ptr<NumberFormat> format(CreateNumberFormat(Hex));
    // Asking 40 digits yields 33 units, 30 zeros plus ABC: the padding is cut at the fixed buffer.
    EXPECT_EQ(FormatText(*format, Value(Variant::TULong64, 0xABC), 40), std::string(30, '0') + "ABC");
}

// A text that does not fit is not written, and the answer says the room it
// needs; one that fits exactly is written whole.
TEST(NumberFormatFixedRadix, BufferTooSmallAnswersTheLengthNeeded) {
    // Built with 10, this NumberFormatHEX writes decimal digits, as the rows show.
    NumberFormatHEX decimal(10);
    const struct {
        int capacity;
        Variant value;
        int minDigits;
        int answer;
        const wchar_t* text;  // null: nothing written
    } cases[] = {
        {5, Variant::Long(12345), 0, 5, L"12345"}, {3, Variant::Long(12345), 0, 5, nullptr},
        {0, Variant::Long(1), 0, 1, nullptr},      {4, Variant::Long(7), 4, 4, L"0007"},
        {3, Variant::Long(7), 4, 4, nullptr},      {8, Variant(), 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        wchar_t buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        EXPECT_EQ(decimal.FormatToBuffer(buffer, c.capacity, c.value, c.minDigits), c.answer) << c.capacity;
        // No terminator is expected: exactly answer units are written and the rest of the fill
        // stays. Capacity 0 still answers the 1 unit needed, and an empty variant answers 0 and
        // writes nothing.
        EXPECT_EQ(std::wstring(buffer, 8),
                  c.text ? std::wstring(c.text) + std::wstring(8 - c.answer, L'#') : std::wstring(8, L'#'));
    }
}

TEST(NumberFormatFixedRadix, ParsesSignPrefixAndDigitsOfTheRadix) {
    struct {
        int kind;
        const char* text;
        double value;
        int position;
    } cases[] = {
        {Simple, "0x1F", 31, 4}, {Simple, "007", 7, 3}, {Simple, "12ab", 12, 2}, {Simple, "+-5", 0, 1},
        {Simple, "x5", 0, 0},    {Simple, "1:2", 1, 1}, {Simple, "", 0, 0},      {Simple, "-0x10", -16, 5},
        {Hex, "ff", 255, 2},     {Simple, "0x", 0, 2},  {Simple, "1.5", 1, 1},
    };
    for (const auto& c : cases) {
        std::unique_ptr<NumberFormat> format(CreateNumberFormat(c.kind));
        // Starting at -1 shows the position is set even when nothing is read.
        int position = -1;
        EXPECT_EQ(format->Parse(String(c.text), &position), c.value) << c.text;
        EXPECT_EQ(position, c.position) << c.text;
    }
}

TEST(NumberFormatIcu, FormatsAndParsesWithThePattern) {
    std::unique_ptr<NumberFormat> format(CreateNumberFormatICU(String("#,##0.00")));
    ASSERT_TRUE(format);
    EXPECT_EQ(FormatText(*format, Variant::Double(1234567.891)), "1,234,567.89");
    EXPECT_EQ(FormatText(*format, Variant::Long(-5)), "-5.00");
    EXPECT_EQ(FormatText(*format, Value(Variant::TULong, 0xFFFFFFFF)), "4,294,967,295.00");
    // 64-bit integers keep every digit and the minimum digits.
    EXPECT_EQ(FormatText(*format, Value(Variant::TULong64, ~0ull), 22), "0018446744073709551615");
    // A bool has no number to show, so the text is empty.
    EXPECT_EQ(FormatText(*format, Value(Variant::TBool, 1)), "");

    int position = 0;
    EXPECT_DOUBLE_EQ(format->Parse(String("1,234.5x"), &position), 1234.5);
    // Parsing stops at the 'x', so the position counts the seven units of "1,234.5".
    EXPECT_EQ(position, 7);
    // A failed parse returns 0 and sets the position back to 0, overwriting the 7 from before.
    EXPECT_EQ(format->Parse(String("abc"), &position), 0.0);
    EXPECT_EQ(position, 0);
}

TEST(NumberFormatIcu, BufferTooSmallAnswersTheLengthNeeded) {
    NumberFormatICU* format = static_cast<NumberFormatICU*>(CreateNumberFormatICU(String("0.0")));
    std::unique_ptr<NumberFormat> owner(format);
    wchar_t buffer[8] = {L'#', L'#', L'#', L'#'};
    // With ICU's default half-even rounding, "0.0" turns 2.25 into "2.2".
    ASSERT_EQ(format->FormatToBuffer(buffer, 8, Variant::Double(2.25), 0), 3);
    EXPECT_EQ(std::wstring(buffer, 3), L"2.2");
    // "-2.2" needs 4 units, more than the 3 allowed, so the answer is the length needed and the
    // buffer keeps its earlier text.
    ASSERT_EQ(format->FormatToBuffer(buffer, 3, Variant::Double(-2.25), 0), 4);
    EXPECT_EQ(std::wstring(buffer, 3), L"2.2");  // untouched
    // 64-bit integers skip the pattern's fraction: 123 needs 3 units and -42 writes "-42", not
    // "-42.0".
    EXPECT_EQ(format->FormatToBuffer(buffer, 2, Value(Variant::TULong64, 123), 0), 3);
    ASSERT_EQ(format->FormatToBuffer(buffer, 8, Value(Variant::TLong64, static_cast<uint64_t>(-42)), 0), 3);
    EXPECT_EQ(std::wstring(buffer, 3), L"-42");
}

// A negative 64-bit value keeps its sign in the formats that write signs.
TEST(NumberFormatIcu, NegativeSixtyFourBitValuesKeepTheirSign) {
    std::unique_ptr<NumberFormat> format(CreateNumberFormatICU(String("#,##0.00")));
    EXPECT_EQ(FormatText(*format, Value(Variant::TLong64, static_cast<uint64_t>(-5))), "-5");
    EXPECT_EQ(FormatText(*format, Value(Variant::TLong64, 1ull << 63)), "-9223372036854775808");
    // Padding goes after the sign here, "-005" for 4 digits, unlike the locale format's "0000-5".
    EXPECT_EQ(FormatText(*format, Value(Variant::TLong64, static_cast<uint64_t>(-5)), 4), "-005");
    EXPECT_EQ(FormatText(*format, Value(Variant::TULong64, ~0ull)), "18446744073709551615");
}

TEST(NumberFormatIcu, RejectedPatternStillGivesAFormat) {
    // The pattern has two decimal points, yet a format object is still expected back.
    std::unique_ptr<NumberFormat> format(CreateNumberFormatICU(String("#,##0.0#.0")));
    ASSERT_TRUE(format);
    String out;
    format->Format(out, Variant::Double(1.0), 0);  // ICU decides the text; it must not crash
}

// The locale format reads its settings through the layer once per reload.
class LocaleNumberFormat : public testing::Test {
protected:
    std::string Format(const Variant& value, int minDigits = 0) { return FormatText(*format_, value, minDigits); }
    std::pair<double, int> Parse(const String& text) {
        int position = -1;
        const double value = format_->Parse(String(text), &position);
        return {value, position};
    }

    fixtures::TableLocaleLayer layer_;
    // Declared after layer_, so the layer's settings are in place when the Locale format is
    // created.
    std::unique_ptr<NumberFormat> format_{CreateNumberFormat(Locale)};
};

TEST_F(LocaleNumberFormat, FormatsWithTheUsersSeparatorsAndDigits) {
    EXPECT_EQ(Format(Variant::Double(1234567.891)), "1,234,567.89");
    // Fractions get two digits unless they are zero, so 2.0 is "2" but 2.5 is "2.50".
    EXPECT_EQ(Format(Variant::Double(2.0)), "2");
    EXPECT_EQ(Format(Variant::Double(2.5)), "2.50");
    EXPECT_EQ(Format(Variant::Long(-1234)), "-1,234");
    EXPECT_EQ(Format(Variant::Long(INT32_MIN)), "-2,147,483,648");
    EXPECT_EQ(Format(Value(Variant::TULong64, ~0ull)), "18,446,744,073,709,551,615");
    // TLong64 all ones reads as signed -1 here, unlike in the radix kinds.
    EXPECT_EQ(Format(Value(Variant::TLong64, ~0ull)), "-1");
    EXPECT_EQ(Format(Value(Variant::TLong64, 1ull << 63)), "-9,223,372,036,854,775,808");
    // Padding counts the sign as a unit and goes before it: 6 digits turn "-5" into "0000-5".
    EXPECT_EQ(Format(Variant::Long(-5), 6), "0000-5");
    // Dates and strings are not formatted as numbers here, so the text is empty.
    EXPECT_EQ(Format(Value(Variant::TDate, 0)), "");
    EXPECT_EQ(Format(Variant("5")), "");
    format_->SetMaximumFractionDigits(4);
    EXPECT_EQ(Format(Variant::Double(2.5)), "2.5000");
}

TEST_F(LocaleNumberFormat, HugeAndNonFiniteDoublesGiveNoText) {
    EXPECT_EQ(Format(Variant::Double(1e300)), "");  // its "%.9f" text does not fit 100 units
    EXPECT_EQ(Format(Variant::Double(std::numeric_limits<double>::quiet_NaN())), "");
}

TEST_F(LocaleNumberFormat, GroupingSetting) {
    // "3;2;0" puts 3 digits in the first group and 2 in each after, giving 12,34,567. "3;0" and
    // "0;0" both give groups of three.
    for (auto [grouping, text] : {std::pair{L"3;2;0", "12,34,567"}, {L"3;0", "1,234,567"}, {L"0;0", "1,234,567"}}) {
        layer_.Set(LOCALE_SGROUPING, grouping);
        // Each Set is seen only after Reload.
        layer_.Reload();
        EXPECT_EQ(Format(Variant::Long(1234567)), text);
    }
}

TEST_F(LocaleNumberFormat, ParsesTheUsersNumbers) {
    EXPECT_EQ(Parse("1,234.5"), std::make_pair(1234.5, 7));
    EXPECT_EQ(Parse("-1,234.5"), std::make_pair(-1234.5, 8));
    EXPECT_EQ(Parse("12.500"), std::make_pair(12.5, 6));
    EXPECT_EQ(Parse("0.05"), std::make_pair(0.05, 4));
    EXPECT_EQ(Parse("abc"), std::make_pair(0.0, 0));
    // Eleven fraction digits, and likewise a second decimal point, make the whole parse fail
    // instead of stopping early.
    EXPECT_EQ(Parse("0.12345678901"), std::make_pair(0.0, 0));
    EXPECT_EQ(Parse("1.2.3"), std::make_pair(0.0, 0));
    EXPECT_EQ(Parse(""), std::make_pair(0.0, 0));
}

TEST_F(LocaleNumberFormat, ParsesTheSignBehindTheNumber) {
    layer_.Set(LOCALE_INEGNUMBER, L"4");
    layer_.Reload();
    // With this sign style, a trailing minus after a space makes the value negative.
    EXPECT_EQ(Parse("1,234.5 -"), std::make_pair(-1234.5, 8));
}

TEST_F(LocaleNumberFormat, UnreadableSettingsMakeParsingFail) {
    for (LCTYPE broken : {LOCALE_IDIGITS, LOCALE_SGROUPING}) {
        layer_.Remove(broken);
        layer_.Reload();
        EXPECT_EQ(Parse("12"), std::make_pair(0.0, 0));
    }
    // The grouping is restored before the digit count is broken, so only one setting is unreadable
    // at a time; then the sign style alone is set to a value that also makes parsing fail.
    layer_.Set(LOCALE_SGROUPING, L"3;0");
    layer_.Set(LOCALE_IDIGITS, L"x");
    layer_.Reload();
    EXPECT_EQ(Parse("12"), std::make_pair(0.0, 0));
    layer_.Set(LOCALE_IDIGITS, L"2");
    layer_.Set(LOCALE_INEGNUMBER, L"5");
    layer_.Reload();
    EXPECT_EQ(Parse("12"), std::make_pair(0.0, 0));
}

// The system's number format writes ASCII digits whatever the locale's
// native ones; a parse reads the native ones.
TEST_F(LocaleNumberFormat, NativeDigitsAndSeparatorsOfAnotherLocale) {
    layer_.Set(LOCALE_SDECIMAL, L",");
    layer_.Set(LOCALE_STHOUSAND, L".");
    layer_.Set(LOCALE_SNATIVEDIGITS, L"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669");
    layer_.Reload();
    EXPECT_EQ(Format(Variant::Double(1234.5)), "1.234,50");
    // Native digits with this locale's '.' and ',' read as 1234.5 over all 7 units. Formatting,
    // above, still wrote ASCII digits.
    EXPECT_EQ(Parse(L"\u0661.\u0662\u0663\u0664,\u0665"), std::make_pair(1234.5, 7));
    // The trailing space is not counted, so 5 of the 6 units are read.
    EXPECT_EQ(Parse(L"-\u0660,\u0660\u0665 "), std::make_pair(-0.05, 5));
}

TEST_F(LocaleNumberFormat, SettingChangeMessageMakesTheWindowReload) {
    const HWND window = LcidControl::Instance().Window();
    // Without LcidControl's hidden window there is nothing to send the setting message to.
    if (!window) GTEST_SKIP() << "CreateWindowExA: the hidden window needs a display";
    EXPECT_EQ(Format(Variant::Double(2.5)), "2.50");

    // Sent: the window procedure reloads.
    layer_.Set(LOCALE_SDECIMAL, L",");
    // The layer changed without Reload, so "2,50" below can only come from the message.
    SendMessageW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
    EXPECT_EQ(Format(Variant::Double(2.5)), "2,50");

    // A format looks only for that message: the thread's others stay queued.
    ASSERT_TRUE(PostMessageW(window, WM_APP, 7, 0));
    EXPECT_EQ(Format(Variant::Double(2.5)), "2,50");
    MSG message;
    // Removing WM_APP shows it was still queued after the format ran, and keeps it from later
    // tests.
    ASSERT_TRUE(PeekMessageW(&message, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_APP));
}

}  // namespace
}  // namespace Processor
