/*
 * Tests the date formats built by CreateDateFormat, CreateTimeFormat and CreateDateTimeFormat for
 * a style: the fixed IsoUtc style and styles whose pictures come from the locale. Values are
 * milliseconds since 1970 UTC. Each test formats values to text or parses text back, checking the
 * result code, 0 or -1, and that a failed parse leaves the output alone. EnglishLocale gives the
 * pictures and names, which a test may change, and ZoneOverride replaces the ReadTimeZone hook
 * while it lives, so results do not depend on the machine. Further tests cover picture splitting,
 * transition dates and the variant's date text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/format/date_format.h"
#include "core/format/date_format_picture.h"
#include "core/format/date_format_zone.h"
#include "core/objects/variant.h"
#include "tests/core/locale_layer_fixture.h"

namespace Processor {
namespace {

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double MillisecondsPerDay = 86400000.0;
// No case expects this value, so a parse that writes its output while failing shows up as a
// mismatch.
constexpr double Untouched = 42.0;

// Keeps only the low byte of each UTF-16 unit, which is exact for the ASCII texts compared here;
// texts beyond Latin-1 are compared as String instead.
std::string Narrow(const String& text) {
    std::string bytes;
    for (int32_t i = 0; i < text.length(); ++i) bytes += static_cast<char>(text[i]);
    return bytes;
}

std::string FormatText(DateFormat& format, double value) {
    // Starting from "stale" shows that Format replaces the text rather than appending to it, and
    // that its return value is the new length.
    String out("stale");
    const int length = format.Format(out, value);
    EXPECT_EQ(length, out.length());
    return Narrow(out);
}

// Any mode other than DateOnly and TimeOnly, DateAndTime included, gives the combined format.
std::unique_ptr<DateFormatWin> MakeFormat(int mode, int style) {
    switch (mode) {
    case DateOnly: return std::unique_ptr<DateFormatWin>(CreateDateFormat(style));
    case TimeOnly: return std::unique_ptr<DateFormatWin>(CreateTimeFormat(style));
    default: return std::unique_ptr<DateFormatWin>(CreateDateTimeFormat(style));
    }
}

// Whole days since the epoch from time(), scaled to milliseconds: midnight UTC of the current day,
// which a text with only a time takes as its date.
double StartOfTodayUtc() { return std::floor(std::time(nullptr) / 86400.0) * MillisecondsPerDay; }

// Minutes, seconds, milliseconds and weekday stay zero.
SYSTEMTIME Day(WORD year, WORD month, WORD day, WORD hour = 0) {
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    return time;
}

// Local time follows the zone a test installs, not the machine's.
class ZoneOverride {
public:
    // The zone and answer are kept in statics because the hook is a plain function pointer with no
    // object, so only one override at a time has a meaning. The constructor saves the previous
    // hook, and the destructor puts it back.
    explicit ZoneOverride(const TIME_ZONE_INFORMATION& zone, DWORD answer = TIME_ZONE_ID_UNKNOWN)
        : previous_(ReadTimeZone) {
        zone_ = zone;
        answer_ = answer;
        ReadTimeZone = Read;
    }
    ~ZoneOverride() { ReadTimeZone = previous_; }

private:
    // Fills the caller's structure as the system call would and returns answer_, which is
    // TIME_ZONE_ID_UNKNOWN unless a test asks for TIME_ZONE_ID_INVALID.
    static DWORD WINAPI Read(LPTIME_ZONE_INFORMATION zone) {
        *zone = zone_;
        return answer_;
    }

    static TIME_ZONE_INFORMATION zone_;
    static DWORD answer_;
    DWORD(WINAPI* previous_)(LPTIME_ZONE_INFORMATION);
};

TIME_ZONE_INFORMATION ZoneOverride::zone_;
DWORD ZoneOverride::answer_;

// Bias is in minutes with UTC = local + Bias, so -60 is one hour east of UTC. DaylightBias is
// added during daylight time, which gives -120, UTC+2, for Central Europe in summer.
TIME_ZONE_INFORMATION Zone(LONG bias, LONG daylightBias, SYSTEMTIME daylightStart, SYSTEMTIME standardStart) {
    TIME_ZONE_INFORMATION zone{};
    zone.Bias = bias;
    zone.DaylightBias = daylightBias;
    zone.DaylightDate = daylightStart;
    zone.StandardDate = standardStart;
    return zone;
}

// A transition rule: month, weekday (0 Sunday), occurrence (5 the last), hour.
SYSTEMTIME Rule(WORD month, WORD weekday, WORD occurrence, WORD hour) {
    SYSTEMTIME rule{};
    rule.wMonth = month;
    rule.wDayOfWeek = weekday;
    rule.wDay = occurrence;
    rule.wHour = hour;
    return rule;
}

// Transition dates with month 0 mean there is no daylight time; the month-0 zone in the daylight
// test shows 01:00 for midnight UTC in July.
const TIME_ZONE_INFORMATION Utc = Zone(0, 0, SYSTEMTIME{}, SYSTEMTIME{});
// Daylight from the last Sunday of March 02:00 to the last Sunday of October 03:00.
const TIME_ZONE_INFORMATION CentralEurope = Zone(-60, -60, Rule(3, 0, 5, 2), Rule(10, 0, 5, 3));
// Daylight from the second Sunday of March 02:00 to the first Sunday of
// November 02:00.
const TIME_ZONE_INFORMATION NorthAmericaEastern = Zone(300, -60, Rule(3, 0, 2, 2), Rule(11, 0, 1, 2));
// Daylight from the first Sunday of October to the first Sunday of April.
const TIME_ZONE_INFORMATION EasternAustralia = Zone(-600, -60, Rule(10, 0, 1, 2), Rule(4, 0, 1, 3));

// The locale's pictures and names, English unless a test changes them.
class EnglishLocale : public fixtures::TableLocaleLayer {
public:
    // Names start at Monday because LOCALE_SDAYNAME1 is Monday. Each abbreviation is the first
    // three letters of its name. The short date and time pictures together give "yyyy-MM-dd
    // HH:mm:ss".
    EnglishLocale() {
        static const wchar_t* const days[] = {L"Monday", L"Tuesday",  L"Wednesday", L"Thursday",
                                              L"Friday", L"Saturday", L"Sunday"};
        static const wchar_t* const months[] = {L"January",   L"February", L"March",    L"April",
                                                L"May",       L"June",     L"July",     L"August",
                                                L"September", L"October",  L"November", L"December"};
        for (LCTYPE i = 0; i < 7; ++i) {
            Set(LOCALE_SDAYNAME1 + i, days[i]);
            Set(LOCALE_SABBREVDAYNAME1 + i, std::wstring(days[i], 3).c_str());
        }
        for (LCTYPE i = 0; i < 12; ++i) {
            Set(LOCALE_SMONTHNAME1 + i, months[i]);
            Set(LOCALE_SABBREVMONTHNAME1 + i, std::wstring(months[i], 3).c_str());
        }
        Set(LOCALE_SSHORTDATE, L"yyyy-MM-dd");
        Set(LOCALE_STIMEFORMAT, L"HH:mm:ss");
    }
};

// ---------------------------------------------------------------------------
// The fixed UTC style.

TEST(DateFormatIso, FormatsInEveryMode) {
    // IsoUtc writes yyyy-MM-dd HH:mm:ss then " UNC"; date-only drops the time and the suffix,
    // time-only the date. -11644473600000 ms is 1601-01-01, the earliest value with a FILETIME.
    const struct {
        int mode;
        double value;
        const char* text;
    } cases[] = {
        {DateAndTime, 0.0, "1970-01-01 00:00:00 UNC"},
        {DateOnly, 0.0, "1970-01-01"},
        {TimeOnly, 0.0, "00:00:00 UNC"},
        {DateAndTime, 1241791439000.0, "2009-05-08 14:03:59 UNC"},
        {DateAndTime, -11644473600000.0, "1601-01-01 00:00:00 UNC"},
        {DateAndTime, -1.5, "1969-12-31 23:59:59 UNC"},  // truncation toward the FILETIME origin
    };
    for (const auto& c : cases) EXPECT_EQ(FormatText(*MakeFormat(c.mode, IsoUtc), c.value), c.text) << c.text;
}

TEST(DateFormatIso, ValuesWithoutAFileTimeGiveNoTextInAnyMode) {
    // -11644473600001 lies one millisecond before the FILETIME origin and 1e300 far beyond the
    // range, so none of these values has a FILETIME.
    const double values[] = {Nan, Infinity, -Infinity, -11644473600001.0, 1e300};
    for (int mode : {DateOnly, DateAndTime, TimeOnly}) {
        std::unique_ptr<DateFormatWin> format = MakeFormat(mode, IsoUtc);
        for (double value : values) EXPECT_EQ(FormatText(*format, value), "") << mode << " " << value;
    }
}

TEST(DateFormatIso, FormatToBufferCopiesWhatFitsAndAnswersTheFullLength) {
    std::unique_ptr<DateFormatWin> format(CreateDateFormat(IsoUtc));
    // The full text "1970-01-01" is 10 units. With room for 4, only "1970" is copied, and the
    // fifth '#' and the buffer's NUL remain. Size 0 copies nothing but still answers 10. NaN
    // answers 0 and leaves the buffer as it was.
    wchar_t buffer[6] = L"#####";
    EXPECT_EQ(format->FormatToBuffer(buffer, 4, 0.0), 10);
    EXPECT_EQ(std::wstring(buffer), L"1970#");  // no NUL written
    EXPECT_EQ(format->FormatToBuffer(buffer, 0, 0.0), 10);
    EXPECT_EQ(format->FormatToBuffer(buffer, 5, Nan), 0);
    EXPECT_EQ(std::wstring(buffer), L"1970#");
}

struct ParseCase {
    const char* text;
    int result;
    double value;
};

// Only a 0 result may write the value; on -1 it must still be Untouched.
void ExpectParses(DateFormat& format, const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        double value = Untouched;
        EXPECT_EQ(format.Parse(String(c.text), &value), c.result) << c.text;
        EXPECT_EQ(value, c.result == 0 ? c.value : Untouched) << c.text;
    }
}

TEST(DateFormatIso, ParsesItsOwnTextAndTheUsualVariants) {
    std::unique_ptr<DateFormatWin> format(CreateDateTimeFormat(IsoUtc));
    const double today = StartOfTodayUtc();
    // Leading spaces are skipped and text after the full picture is ignored. A time alone takes
    // today's UTC date: 14:03:59 is 14*3600+3*60+59 = 50639 s, and "2:03 PM" is 14:03, 50580 s. A
    // date before 1601 is refused, and so is hour 24.
    ExpectParses(*format, {
                              {"1970-01-01 00:00:00 UNC", 0, 0.0},
                              {"1970-01-01 00:00:00", 0, 0.0},
                              {"1970-01-01T00:00:00", 0, 0.0},
                              {"  2009-05-08 14:03:59 UNC and more", 0, 1241791439000.0},
                              {"14:03:59", 0, today + 50639000.0},
                              {"2:03 PM", 0, today + 50580000.0},
                              {"2009-02-31 00:00:00", -1, 0},  // no such day
                              {"2009-05-08 24:00:00", -1, 0},
                              {"1600-12-31 00:00:00", -1, 0},
                              {"", -1, 0},
                              {" -: ", -1, 0},
                          });
    // A success writes whole seconds, 86400 for one day, over the 7; a failure keeps the last
    // value.
    int64_t seconds = 7;
    EXPECT_EQ(format->ParseSeconds(String("1970-01-02 00:00:00"), &seconds), 0);
    EXPECT_EQ(seconds, 86400);
    EXPECT_EQ(format->ParseSeconds(String("x"), &seconds), -1);
    EXPECT_EQ(seconds, 86400);
}

// Digits of every script count by their values; a unit that the system
// calls a digit but that has no decimal value is refused.
TEST(DateFormatIso, DigitsOfOtherScriptsReadAsTheirValues) {
    std::unique_ptr<DateFormatWin> format(CreateDateFormat(IsoUtc));
    // 1241791439000 for 14:03:59 on that day, less its 50639000 ms, gives midnight.
    const double may8th2009 = 1241740800000.0;
    const struct {
        const wchar_t* text;
        int result;
    } cases[] = {
        {L"\u0662\u0660\u0660\u0669-\u0660\u0665-\u0660\u0668", 0},  // Arabic-Indic
        {L"\u0968\u0966\u0966\u096F-\u0966\u096B-\u0966\u096E", 0},  // Devanagari
        {L"\uFF12\uFF10\uFF10\uFF19-05-08", 0},                      // full width
        {L"2009-05-1\u00B2", -1},                                    // a superscript two
    };
    for (const auto& c : cases) {
        double value = Untouched;
        EXPECT_EQ(format->Parse(String(c.text), &value), c.result) << Narrow(String(c.text));
        EXPECT_EQ(value, c.result == 0 ? may8th2009 : Untouched) << Narrow(String(c.text));
    }
}

TEST(DateFormatIso, TimesTakeTodaysUtcDateAndTheTwelveHourClock) {
    std::unique_ptr<DateFormatWin> format(CreateTimeFormat(IsoUtc));
    const double today = StartOfTodayUtc();
    // 12 AM is midnight and 12 PM is noon, and minutes and seconds may be left out. An hour past
    // 12 or hour 0 with a designator is refused, and so are hour 25 and minute 60.
    ExpectParses(*format, {
                              {"12:00:00 AM", 0, today},
                              {"12:00:00 pm", 0, today + MillisecondsPerDay / 2},
                              {"1:30 PM", 0, today + 13.5 * 3600000},
                              {"7 am", 0, today + 7 * 3600000},
                              {"23:59:59", 0, today + MillisecondsPerDay - 1000},
                              {"13:00 PM", -1, 0},
                              {"0:00 AM", -1, 0},
                              {"25:00:00", -1, 0},
                              {"10:60", -1, 0},
                          });
}

TEST(DateFormatIso, TextEndingBeforeThePictureKeepsTodaysFields) {
    std::unique_ptr<DateFormatWin> format(CreateDateFormat(IsoUtc));
    // GetSystemTime gives today in UTC, matching IsoUtc's zone. Only the day is taken from today;
    // the expected time of day is zero, as Day leaves it.
    SYSTEMTIME today;
    GetSystemTime(&today);
    double expected = 0;
    ASSERT_TRUE(UtcTimeToDate(Day(2009, 5, today.wDay), &expected));  // May has every day
    double value = Untouched;
    EXPECT_EQ(format->Parse(String("2009-05"), &value), 0);
    EXPECT_EQ(value, expected);
    EXPECT_EQ(format->Parse(String("20"), &value), -1);  // "yyyy" needs four units
}

// ---------------------------------------------------------------------------
// Pictures of the locale.

TEST(DateFormatLocale, PicturesComeFromTheLocaleByStyle) {
    EnglishLocale locale;
    ZoneOverride utc(Utc);
    // ShortDate takes LOCALE_SSHORTDATE, and styles 1 to 3 all take this long date picture. Style
    // 9 has no date picture, so the combined format keeps the separating space and the time, and
    // the date-only format gives nothing. Without a time picture the combined text keeps the date
    // and the trailing space.
    locale.Set(LOCALE_SLONGDATE, L"dddd, d MMMM yyyy");
    const double value = 1241791439000.0;
    EXPECT_EQ(FormatText(*MakeFormat(DateAndTime, ShortDate), value), "2009-05-08 14:03:59");
    for (int style : {1, 2, 3}) EXPECT_EQ(FormatText(*MakeFormat(DateOnly, style), value), "Friday, 8 May 2009");
    EXPECT_EQ(FormatText(*MakeFormat(DateAndTime, 9), value), " 14:03:59");  // no date picture
    EXPECT_EQ(FormatText(*MakeFormat(DateOnly, 9), value), "");
    locale.Remove(LOCALE_STIMEFORMAT);
    EXPECT_EQ(FormatText(*MakeFormat(DateAndTime, ShortDate), value), "2009-05-08 ");
    EXPECT_EQ(FormatText(*MakeFormat(TimeOnly, ShortDate), value), "");
}

TEST(DateFormatLocale, AnEmptyPictureIsAskedForAgainAndAReadOneIsKept) {
    EnglishLocale locale;
    ZoneOverride utc(Utc);
    // An empty picture is not kept, so once the locale has one the same format object reads it.
    // After that, later changes to the locale no longer reach this object.
    locale.Remove(LOCALE_SSHORTDATE);
    std::unique_ptr<DateFormatWin> format(CreateDateFormat(ShortDate));
    EXPECT_EQ(FormatText(*format, 0.0), "");
    locale.Set(LOCALE_SSHORTDATE, L"d/M/yyyy");
    EXPECT_EQ(FormatText(*format, 0.0), "1/1/1970");
    locale.Set(LOCALE_SSHORTDATE, L"yyyy");
    EXPECT_EQ(FormatText(*format, 0.0), "1/1/1970");
}

TEST(DateFormatLocale, ParsesByTheLocalePictureTokenByToken) {
    EnglishLocale locale;
    ZoneOverride utc(Utc);
    // A new format is made after each picture is set, since a format keeps a picture it has read.
    // Text before the first field, such as "(", and text after the last one are skipped. Names
    // match without regard to case, and an unknown month name or abbreviation fails.
    const double december5 = 1259971200000.0;  // 2009-12-05 00:00 UTC
    const struct {
        const wchar_t* picture;
        const char* text;
        int result;
    } cases[] = {
        {L"d/M/yyyy", "5/12/2009", 0},
        {L"d/M/yyyy", "(5/12/2009) and more", 0},
        {L"d/M/yyyy", "05/12/2009", -1},  // the zero rule reads the day as "0"
        {L"d/M/yy", "5/12/09", -1},       // year 9 precedes the calendar
        {L"dd.MM.yyyy", "05.12.2009", 0},
        {L"dd.MM.yyyy", "5.12.2009", -1},
        {L"dd.MM.yyyy", "31.02.2009", -1},
        {L"dd.MM.yyyy", "32.01.2009", -1},
        {L"dd.MM.yyyy", "05.14.2009", -1},
        {L"dddd, MMMM d, yyyy", "saturday, DECEMBER 5, 2009", 0},
        {L"ddd d MMM yyyy", "Sat 5 Dec 2009", 0},
        {L"ddd d MMM yyyy", "Sat 5 Dex 2009", -1},
        {L"'day' d 'of' MMMM yyyy", "day 5 of December 2009", 0},
        {L"d MMMM yyyy", "5 Smarch 2009", -1},
        {L"d-M-yyyy", "5/12/2009", -1},  // literals match exactly
    };
    for (const auto& c : cases) {
        locale.Set(LOCALE_SSHORTDATE, c.picture);
        std::unique_ptr<DateFormatWin> format(CreateDateFormat(ShortDate));
        double value = Untouched;
        EXPECT_EQ(format->Parse(String(c.text), &value), c.result) << c.text;
        EXPECT_EQ(value, c.result == 0 ? december5 : Untouched) << c.text;
    }
}

// Pictures and names beyond Latin-1, as a locale of a double-byte code page
// has them.
TEST(DateFormatLocale, PicturesAndNamesOfADoubleByteLocale) {
    EnglishLocale locale;
    ZoneOverride utc(Utc);
    // The quoted units in the picture are literals that are written and matched as they stand. The
    // value includes 14:03:59, but the date-only picture writes only the date. Texts are compared
    // as String because Narrow would drop their high bytes.
    locale.Set(LOCALE_SSHORTDATE, L"yyyy'\u5E74'M'\u6708'd'\u65E5'");
    locale.Set(LOCALE_SLONGDATE, L"dddd d MMMM yyyy");
    locale.Set(LOCALE_SDAYNAME5, L"\u91D1\u66DC\u65E5");  // Friday
    locale.Set(LOCALE_SMONTHNAME5, L"\u4E94\u6708");      // May
    const double may8 = 1241740800000.0;                  // 2009-05-08 00:00 UTC
    String text;
    MakeFormat(DateOnly, ShortDate)->Format(text, may8 + 50639000.0);
    EXPECT_EQ(text, String(L"2009\u5E745\u67088\u65E5"));
    double value = Untouched;
    EXPECT_EQ(MakeFormat(DateOnly, LongDate)->Parse(String(L"\u91D1\u66DC\u65E5 8 \u4E94\u6708 2009"), &value), 0);
    EXPECT_EQ(value, may8);
}

TEST(DateFormatLocale, DesignatorsFallBackToAmAndPm) {
    EnglishLocale locale;
    ZoneOverride utc(Utc);
    locale.Set(LOCALE_SSHORTDATE, L"yyyy-MM-dd");
    locale.Set(LOCALE_STIMEFORMAT, L"h:mm tt");
    // With an empty LOCALE_S2359 the PM designator falls back to "pm", while AM is the locale's
    // "vorm.", matched without regard to case. "am" is then no designator and fails. 9:15 is 9.25
    // hours.
    locale.Set(LOCALE_S1159, L"vorm.");
    locale.Set(LOCALE_S2359, L"");
    std::unique_ptr<DateFormatWin> format(CreateDateTimeFormat(ShortDate));
    const double day = 1259971200000.0;
    ExpectParses(*format, {
                              {"2009-12-05 9:15 VORM.", 0, day + 9.25 * 3600000},
                              {"2009-12-05 9:15 pm", 0, day + 21.25 * 3600000},
                              {"2009-12-05 9:15 am", -1, 0},
                          });
}

TEST(DatePicture, SplitsIntoTheLongestTokensAndLiterals) {
    // Each run of one letter becomes the longest token it fits, and the rest starts a new token:
    // "yyyyy" is a four-digit year, then a one-letter year. Single m, s and t are no tokens, so
    // they join the literal. Each quoted part is its own literal, a doubled quote only ends one
    // part and starts the next, and an unclosed quote runs to the end.
    const struct {
        const char* picture;
        std::vector<int> types;
        std::vector<const char*> literals;  // in order of the literal tokens
    } cases[] = {
        {"yyyyy", {TokenYear4, TokenYear}, {}},
        {"HH:mm:ss tt",
         {TokenHour24Of2, TokenLiteral, TokenMinute, TokenLiteral, TokenSecond, TokenLiteral, TokenDesignator},
         {":", ":", " "}},
        {"m s t hh", {TokenLiteral, TokenHour12Of2}, {"m s t "}},
        {"dd'dd'MMMMM", {TokenDay2, TokenLiteral, TokenMonthName, TokenMonth}, {"dd"}},
        {"d 'it''s' M",
         {TokenDay, TokenLiteral, TokenLiteral, TokenLiteral, TokenLiteral, TokenMonth},
         {" ", "it", "s", " "}},
        {"''", {}, {}},
        {"'open", {TokenLiteral}, {"open"}},
    };
    for (const auto& c : cases) {
        const std::vector<PictureToken> tokens = SplitPicture(String(c.picture));
        std::vector<int> types;
        std::vector<std::string> literals;
        for (const PictureToken& token : tokens) {
            types.push_back(token.type);
            if (token.type == TokenLiteral) literals.push_back(Narrow(token.literal));
        }
        EXPECT_EQ(types, c.types) << c.picture;
        EXPECT_EQ(literals, std::vector<std::string>(c.literals.begin(), c.literals.end())) << c.picture;
    }
}

// ---------------------------------------------------------------------------
// Local time.

TEST(DateZone, TransitionDatesFollowTheWeekdayRule) {
    // The result is the occurrence-th given weekday of the month, with 5 meaning the last. March
    // 2024 starts on a Friday, so its Sundays are 3, 10, 17, 24 and 31: the second Sunday is 10
    // and the last is 31. Month and hour carry over unchanged.
    const struct {
        SYSTEMTIME first;
        WORD weekday;
        WORD occurrence;
        WORD day;
    } cases[] = {
        {Day(2024, 3, 1, 2), 0, 5, 31}, {Day(2024, 10, 1, 3), 0, 5, 27},
        {Day(2024, 3, 1, 2), 0, 2, 10}, {Day(2018, 3, 1, 2), 0, 5, 25},  // April 1st 2018 is a Sunday
        {Day(2024, 2, 1, 0), 4, 5, 29},                                  // a fifth Thursday in a leap February
        {Day(2023, 2, 1, 0), 4, 5, 23}, {Day(2024, 9, 1, 0), 0, 1, 1},
    };
    for (const auto& c : cases) {
        const SYSTEMTIME found = ResolveTransitionDate(c.first, c.weekday, c.occurrence);
        EXPECT_EQ(found.wDay, c.day) << c.first.wYear << "-" << c.first.wMonth;
        EXPECT_EQ(found.wMonth, c.first.wMonth);
        EXPECT_EQ(found.wHour, c.first.wHour);
    }
}

TEST(DateZone, DaylightTimeAppliesInsideTheZonesPeriod) {
    EnglishLocale locale;
    locale.Set(LOCALE_STIMEFORMAT, L"HH:mm");
    const double springForward = 1711848600000.0;  // 2024-03-31 01:30 UTC
    const double hour = 3600000.0;
    const double january15 = 1705276800000.0, july15 = 1721001600000.0;
    // Central Europe is UTC+1, or UTC+2 in daylight time, and its daylight time starts at local
    // 02:00, 01:00 UTC. So 00:30 UTC shows 01:30, 01:00 UTC shows 03:00 and 01:30 UTC shows 03:30.
    // Eastern Australia is UTC+10, or UTC+11 in its January summer. Each text parses back to its
    // value.
    const struct {
        TIME_ZONE_INFORMATION zone;
        double value;
        const char* text;
    } cases[] = {
        {CentralEurope, springForward, "2024-03-31 03:30"},
        {CentralEurope, springForward - hour, "2024-03-31 01:30"},
        {CentralEurope, springForward - hour / 2, "2024-03-31 03:00"},
        {CentralEurope, july15, "2024-07-15 02:00"},
        {EasternAustralia, january15, "2024-01-15 11:00"},
        {EasternAustralia, july15, "2024-07-15 10:00"},
        {Zone(-60, -60, Rule(0, 0, 5, 2), Rule(0, 0, 5, 3)), july15, "2024-07-15 01:00"},
    };
    for (const auto& c : cases) {
        ZoneOverride zone(c.zone);
        std::unique_ptr<DateFormatWin> format(CreateDateTimeFormat(ShortDate));
        EXPECT_EQ(FormatText(*format, c.value), c.text) << c.text;
        double value = Untouched;
        EXPECT_EQ(format->Parse(String(c.text), &value), 0) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    // The clocks go back from 03:00 daylight to 02:00 standard time: the
    // hour from 02:00 shows twice, and its text reads as daylight time.
    ZoneOverride zone(CentralEurope);
    // fallBack is the end of daylight time: 00:30 UTC is 02:30 daylight time, 01:30 UTC is 02:30
    // standard time, and 02:30 UTC is 03:30.
    std::unique_ptr<DateFormatWin> format(CreateDateTimeFormat(ShortDate));
    const double fallBack = 1729990800000.0;  // 2024-10-27 01:00 UTC
    EXPECT_EQ(FormatText(*format, fallBack - hour / 2), "2024-10-27 02:30");
    EXPECT_EQ(FormatText(*format, fallBack + hour / 2), "2024-10-27 02:30");
    EXPECT_EQ(FormatText(*format, fallBack + hour * 1.5), "2024-10-27 03:30");
    double value = Untouched;
    EXPECT_EQ(format->Parse(String("2024-10-27 02:30"), &value), 0);
    EXPECT_EQ(value, fallBack - hour / 2);
}

// The whole local date, across the turn of the year and both changes of the
// clocks.  The last hour of the year is standard time in northern zones,
// although the daylight clock would already show the next year.
TEST(DateZone, LocalDatesAcrossTheYearAndBothChanges) {
    EnglishLocale locale;
    locale.Set(LOCALE_STIMEFORMAT, L"HH:mm");
    // In Eastern Australia, 13:30 UTC on December 31 is already 00:30 on January 1 at UTC+11.
    const struct {
        const TIME_ZONE_INFORMATION& zone;
        double value;
        const char* text;
        bool unique;  // the text names this instant only
    } cases[] = {
        {CentralEurope, 1735684200000.0, "2024-12-31 23:30", true},  // 22:30 UTC
        {CentralEurope, 1735691400000.0, "2025-01-01 01:30", true},
        {CentralEurope, 1743294600000.0, "2025-03-30 01:30", true},  // before 02:00 becomes 03:00
        {CentralEurope, 1743298200000.0, "2025-03-30 03:30", true},
        {CentralEurope, 1761438600000.0, "2025-10-26 02:30", true},   // daylight, before 03:00 becomes 02:00
        {CentralEurope, 1761442200000.0, "2025-10-26 02:30", false},  // the same hour again, standard
        {CentralEurope, 1761445800000.0, "2025-10-26 03:30", true},
        {NorthAmericaEastern, 1735702200000.0, "2024-12-31 22:30", true},
        {NorthAmericaEastern, 1735705800000.0, "2024-12-31 23:30", true},  // 04:30 UTC
        {NorthAmericaEastern, 1741501800000.0, "2025-03-09 01:30", true},
        {NorthAmericaEastern, 1741505400000.0, "2025-03-09 03:30", true},
        {NorthAmericaEastern, 1762061400000.0, "2025-11-02 01:30", true},
        {NorthAmericaEastern, 1762065000000.0, "2025-11-02 01:30", false},
        {NorthAmericaEastern, 1762068600000.0, "2025-11-02 02:30", true},
        // In the south the turn of the year lies inside daylight time.
        {EasternAustralia, 1735648200000.0, "2024-12-31 23:30", true},
        {EasternAustralia, 1735651800000.0, "2025-01-01 00:30", true},
    };
    for (const auto& c : cases) {
        ZoneOverride zone(c.zone);
        std::unique_ptr<DateFormatWin> format(CreateDateTimeFormat(ShortDate));
        EXPECT_EQ(FormatText(*format, c.value), c.text) << c.text;
        // An ambiguous text parses to its daylight reading, as the previous test shows, so only
        // texts that name one instant are parsed back.
        if (!c.unique) continue;
        double value = Untouched;
        EXPECT_EQ(format->Parse(String(c.text), &value), 0) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(DateZone, WithoutZoneRulesLocalTimeCannotBeShownAndTextIsTakenAsUtc) {
    EnglishLocale locale;
    // The hook answers TIME_ZONE_ID_INVALID. Formatting local time then gives empty text, while
    // parsing still succeeds and reads the digits as UTC.
    ZoneOverride invalid(CentralEurope, TIME_ZONE_ID_INVALID);
    std::unique_ptr<DateFormatWin> format(CreateDateTimeFormat(ShortDate));
    EXPECT_EQ(FormatText(*format, 1241791439000.0), "");
    double value = Untouched;
    EXPECT_EQ(format->Parse(String("2009-05-08 14:03:59"), &value), 0);
    EXPECT_EQ(value, 1241791439000.0);
}

// ---------------------------------------------------------------------------
// The variant's text of a date.

TEST(DateFormatVariant, ADateReadsAsTheShortDateAndTime) {
    EnglishLocale locale;
    ZoneOverride utc(Utc);
    // A TDate variant's text is the short date and time in the local zone. A value of exactly 0.0
    // gives empty text here, like NaN, whereas IsoUtc writes 1970-01-01 for 0.
    Variant date;
    date.tag = Variant::TDate;
    date.payload.number = 1241791439000.0;
    EXPECT_EQ(Narrow(date.ToString()), "2009-05-08 14:03:59");
    date.payload.number = Nan;
    EXPECT_EQ(Narrow(date.ToString()), "");
    date.payload.number = 0.0;
    EXPECT_EQ(Narrow(date.ToString()), "");
}

}  // namespace
}  // namespace Processor
