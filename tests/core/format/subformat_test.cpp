/*
 * Checks how message patterns render their subformats (number styles, choice, concord, path and
 * word ellipsis, time spans and dates) by formatting each pattern with the fixture's Format and
 * comparing the text. Each test lists FormatCase rows that ExpectAll runs against the fixture's
 * locale layer_. Tests that change the locale call Reload after Set so that formatting reads the
 * new values. DateSubformats fixes the date and time pictures first, so the expected dates do not
 * depend on the machine's settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/format/subformat_choice.h"
#include "tests/core/format/message_format_fixture.h"
#include "tests/support/catalogue_writer.h"

namespace Processor {
namespace {

using fixtures::Identifier;
using fixtures::Number;
using fixtures::Text;
using fixtures::Value;

// One row of a table test: a pattern, the single argument it is formatted with, and the exact text
// expected.
struct FormatCase {
    const char16_t* pattern;
    Variant value;
    const char16_t* text;
};

class Subformats : public fixtures::MessageFormatting {
protected:
    void ExpectAll(const std::vector<FormatCase>& cases) {
        // Every case is formatted with one argument, and a failure names its pattern through
        // fixtures::Printable.
        for (const FormatCase& c : cases)
            EXPECT_EQ(Format(c.pattern, {c.value}), c.text) << fixtures::Printable(c.pattern);
    }
};

// The keyword is trimmed, but the style is compared exactly, so " hex" is not hex and 255 prints
// in decimal; "simple" shows -1 as its unsigned 32-bit value.
TEST_F(Subformats, NumberStyleChoosesTheFormatExactly) {
    ExpectAll({
        {u"{0,number,hex}", Variant::Long(255), u"FF"},
        {u"{0, number ,hex}", Variant::Long(255), u"FF"},  // the keyword is trimmed
        {u"{0,number, hex}", Variant::Long(255), u"255"},  // the style is not
        {u"{0,number,simple}", Variant::Long(-1), u"4294967295"},
        {u"{0,number}", Variant::Long(1234567), u"1,234,567"},
        {u"{0,number,integer,0000}", Variant::Long(42), u"0042"},
        {u"<{0,number,hex}>", Text(u"abc"), u"<>"},  // a text gives nothing
    });
}

TEST_F(Subformats, ChoicePicksTheFirstBranchThatHolds) {
    // The nested {0} is formatted inside the chosen branch: 5 gives "5 seconds".
    const char16_t* seconds = u"{0,choice,0#|1#1 second|1<{0} seconds}";
    ExpectAll({
        {u"{0,choice,0#none|1#one|1<many}", Variant::Long(0), u"none"},
        {u"{0,choice,0#none|1#one|1<many}", Variant::Long(1), u"one"},
        {u"{0,choice,0#none|1#one|1<many}", Variant::Long(2), u"many"},
        {u"{0,choice,0#none|1#one|1<many}", Variant::Long(-3), u""},
        {seconds, Variant::Long(0), u""},
        {seconds, Variant::Long(1), u"1 second"},
        {seconds, Variant::Long(5), u"5 seconds"},
        {u"{0,choice,0< with code}", Variant::Long(1), u" with code"},
        {u"{0,choice,5>few|5\u2264lots}", Variant::Long(5), u"lots"},
        {u"{0,choice,5>few|5\u2264lots}", Variant::Long(4), u"few"},
        {u"{0,choice,2.9#two}", Number(Variant::TDouble, 2), u"two"},  // the limit is truncated
        {u"{0,choice,3#three|3<long}", Text(u"abc"), u"three"},        // a text by its length
        {u"{0,choice,1#yes|0#no}", Value(Variant::TBool, 1), u"yes"},
        {u"{0,choice,0#none|0<\uF800a|b\uF800}", Variant::Long(1), u"a|b"},
    });
}

// A branch applies by its condition alone, even with nothing yet written and
// an empty text of its own.
TEST_F(Subformats, AnEmptyBranchThatHoldsEndsTheChoice) {
    // 0 stops at the first, empty branch and never reaches "again"; with the two-form rule, 1
    // takes form 0 (empty) and 2 takes form 1 ("s").
    ExpectAll({
        {u"{0,choice,0#|0#again}", Variant::Long(0), u""},
        {u"{0,concord,0#|1#s}", Variant::Long(1), u""},
        {u"{0,concord,0#|1#s}", Variant::Long(2), u"s"},
        {u"{0,choice,0#none|0<{0} file{0,concord,0#|1#s}}", Variant::Long(1), u"1 file"},
        {u"{0,choice,0#none|0<{0} file{0,concord,0#|1#s}}", Variant::Long(3), u"3 files"},
    });
}

// A pattern's limits mean the same in every locale: neither the user's
// decimal mark nor native digits change them.
TEST_F(Subformats, LimitsAreReadInOneNotation) {
    // The fractional limit 1.5 would be misread if the comma from the changed locale applied.
    const std::vector<FormatCase> cases = {
        {u"{0,choice,0#zero|1#one|1<many}", Variant::Long(1), u"one"},
        {u"{0,choice,1.5#one|1.5<more}", Variant::Long(1), u"one"},
        {u"{0,choice,1.5#one|1.5<more}", Variant::Long(2), u"more"},
        {u"{0,concord,0#file|1#files}", Variant::Long(2), u"files"},
    };
    ExpectAll(cases);
    // A comma decimal mark and a dot grouping mark take effect only after Reload.
    layer_.Set(LOCALE_SDECIMAL, L",");
    layer_.Set(LOCALE_STHOUSAND, L".");
    layer_.Reload();
    ExpectAll(cases);
    // Non-ASCII native digits on top of the comma settings must still leave every result
    // unchanged.
    layer_.Set(LOCALE_SNATIVEDIGITS, L"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669");
    layer_.Reload();
    ExpectAll(cases);
}

TEST_F(Subformats, ChoiceSeesNestedPlaceholdersAlreadyFormatted) {
    EXPECT_EQ(Format(u"{0,choice,0#none|1#{1}}", {Variant::Long(1), Text(u"one")}), u"one");
    // Only one argument is given, and the chosen branch "none" never needs {1}.
    EXPECT_EQ(Format(u"{0,choice,0#none|1#{1}}", {Variant::Long(0)}), u"none");
    // A '|' in the nested value splits the branch it lands in.
    EXPECT_EQ(Format(u"{0,choice,1#{1}}", {Variant::Long(1), Text(u"a|1#b")}), u"a");
}

TEST_F(Subformats, ConcordWithTheShippedTwoFormRule) {
    // Under rule 1, 1 is form 0 and every other tested value, including 0, 1.5 and an unsigned
    // 64-bit 2, is form 1.
    ASSERT_EQ(PluralRule(), 1);
    ExpectAll({
        {u"{0,concord,0#file|1#files}", Variant::Long(1), u"file"},
        {u"{0,concord,0#file|1#files}", Variant::Long(0), u"files"},
        {u"{0,concord,0#one|1#other}", Number(Variant::TDouble, 1.5), u"other"},
        {u"{0,concord,0#one|1#other}", Value(Variant::TULong64, 2), u"other"},
        // No branch for the form: the last branch's text.
        {u"{0,concord,0#one|5#five|7#seven}", Variant::Long(3), u"seven"},
    });
}

// Both catalogue texts give the same three forms: form 0 for 1, 21 and 101 but not 11 or 111; form
// 1 for 2, 3, 24, 1.5 and -2; and form 2 for 0, 5, 11, 12, 111 and 1e300.
TEST(PluralRule, ThreeFormsWhenTheCatalogueSaysZeroOrNoNumber) {
    for (const char* rule : {"0", "none"}) {
        // The message table holds only entry 501 for this iteration, then is emptied when the fill
        // object is destroyed.
        fixtures::MessageTableFill table(fixtures::WriteCatalogue({{501, fixtures::CatalogueText::Narrow(rule)}}));
        const std::map<double, int> forms = {{1, 0},  {21, 0}, {101, 0}, {2, 1},  {3, 1},   {24, 1}, {1.5, 1},
                                             {-2, 1}, {5, 2},  {11, 2},  {12, 2}, {111, 2}, {0, 2},  {1e300, 2}};
        for (const auto& [x, form] : forms) EXPECT_EQ(SubformatConcord::PluralForm(x), form) << rule << " " << x;
    }
}

TEST_F(Subformats, PathEllipsisDropsMiddleFolders) {
    const char16_t* path = u"C:/Program Files/Tool/Data/file.txt";
    // The 35-character path fits in 40. At 25 and 20 it becomes "C:/.../Data/file.txt" (20
    // characters), and at 16 it becomes "C:/.../file.txt" (15 characters). Backslashes count as
    // separators too.
    ExpectAll({
        {u"{0,path_ellipsis,40}", Text(path), path},
        {u"{0,path_ellipsis,25}", Text(path), u"C:/.../Data/file.txt"},
        {u"{0,path_ellipsis,20}", Text(path), u"C:/.../Data/file.txt"},
        {u"{0,path_ellipsis,16}", Text(path), u"C:/.../file.txt"},
        {u"{0,path_ellipsis,3}", Text(path), u"C:/.../file.txt"},  // nothing fits: the shortest
        {u"{0,path_ellipsis,9}", Text(u"a\\bbbbbb\\c\\d"), u"a\\...\\d"},
        {u"{0,path_ellipsis,2}", Text(u"ab/cdefgh/ijklmn"), u"ab/cdefgh/ijklmn"},
        // Only the first ten separators count: the tail keeps the later ones.
        {u"{0,path_ellipsis,13}", Text(u"/1/2/3/4/5/6/7/8/9/10/11/12"), u"/.../10/11/12"},
    });
}

TEST_F(Subformats, EllipsisCutsAtAWordBoundary) {
    const char16_t* text = u"Hello wonderful world";
    // At a limit of 10, the cut falls at the space after "Hello" and "..." is added, giving 9
    // characters. With no space, "Super..." is 5 kept characters plus three dots, which fills 8.
    ExpectAll({
        {u"{0,ellipsis,10}", Text(text), u"Hello ..."},
        {u"{0,ellipsis,3}", Text(text), text},  // too short to cut
        {u"{0,ellipsis,21}", Text(text), text},
        {u"{0,ellipsis,8}", Text(u"Supercalifragilistic"), u"Super..."},  // no boundary: cut anywhere
    });
}

TEST_F(Subformats, TimeSpanShowsTheLow32BitsOfMilliseconds) {
    // 3723004 ms is 1 h 2 min 3 s 4 ms, and the milliseconds are dropped. 59999.9 truncates to 59
    // s. 2^32+1000 keeps 1000 ms. -1 reads as 4294967295 ms. NaN and 1e30 give zero.
    ExpectAll({
        {u"{0,time_span}", Variant::Long(3723004), u"01:02:03"},
        {u"{0,time_span}", Number(Variant::TDouble, 59999.9), u"00:00:59"},
        {u"{0,time_span}", Value(Variant::TULong64, (1ull << 32) + 1000), u"00:00:01"},
        {u"{0,time_span}", Variant::Long(-1), u"1193:02:47"},
        {u"{0,time_span}", Number(Variant::TDouble, std::nan("")), u"00:00:00"},
        {u"{0,time_span}", Number(Variant::TDouble, 1e30), u"00:00:00"},
        {u"{0,time_span}", Text(u"1"), u"<invalid time span>"},
    });
}

class DateSubformats : public Subformats {
protected:
    DateSubformats() {
        // Fixed pictures for short date, long date and time, so each style's output is known.
        layer_.Set(LOCALE_SSHORTDATE, L"yyyy-MM-dd");
        layer_.Set(LOCALE_SLONGDATE, L"d MMMM yyyy");
        layer_.Set(LOCALE_STIMEFORMAT, L"HH:mm:ss");
    }
    static constexpr double Noon = 1592222400000.0;  // 2020-06-15 12:00 UTC: the same day in every zone
};

// "full", "long" and "medium" use the long date, while " full", "short" and no style use the short
// one. A Boolean is rejected, but a text passes through {0,time} as it is.
TEST_F(DateSubformats, StyleIsComparedExactly) {
    const Variant noon = Number(Variant::TDate, Noon);
    ExpectAll({
        {u"{0,date,full}", noon, u"15 June 2020"},
        {u"{0,date,long}", noon, u"15 June 2020"},
        {u"{0,date,medium}", noon, u"15 June 2020"},
        {u"{0,date, full}", noon, u"2020-06-15"},
        {u"{0,date,short}", noon, u"2020-06-15"},
        {u"{0,date,full} {0,date} {0,date,long}", noon, u"15 June 2020 2020-06-15 15 June 2020"},
        {u"{0,date}", Value(Variant::TBool, 1), u"<invalid date>"},
        {u"{0,time}", Text(u"noon"), u"noon"},
    });
}

TEST_F(DateSubformats, IntegersOf32BitsCountSeconds) {
    // The reference text comes from a date value, and each value in the loop must match it:
    // doubles and 64-bit integers count milliseconds, while 32-bit integers count seconds.
    const std::u16string expected = Format(u"{0,date_time}", {Number(Variant::TDate, Noon)});
    EXPECT_FALSE(expected.empty());
    for (const Variant& same :
         {Number(Variant::TDouble, Noon), Value(Variant::TLong64, 1592222400000),
          Value(Variant::TULong64, 1592222400000), Variant::Long(1592222400), Variant::ULong(1592222400)})
        EXPECT_EQ(Format(u"{0,date_time}", {same}), expected) << same.tag;
}

}  // namespace
}  // namespace Processor
