// Reading date and time text by walking a picture token by token.
#include <vector>

#include <unicode/uchar.h>

#include "core/format/date_format.h"
#include "core/format/date_format_picture.h"
#include "core/format/date_format_zone.h"

namespace Processor {
namespace {

constexpr int Matched = 0;
constexpr int Mismatch = -1;
constexpr int OutOfRange = -2;

enum class Designator { None, Am, Pm };

struct ParsedTime {
    SYSTEMTIME time;
    Designator designator = Designator::None;
};

// A digit is what the system calls alphanumeric but not alphabetic, and it
// must have a decimal value: the digits of every script read as theirs,
// while the likes of superscripts and fractions are no digits.
int DigitValue(UChar unit) {
    if (IsCharAlphaW(unit) || !IsCharAlphaNumericW(unit)) return -1;
    return u_charDigitValue(unit);
}

// The text being read and the position of its next unit.  Reading starts at
// the first alphanumeric unit: leading blanks and punctuation are skipped.
class TextCursor {
public:
    explicit TextCursor(const String& text) : text_(text) {
        while (!AtEnd() && !IsCharAlphaNumericW(text_[position_])) ++position_;
    }

    bool AtEnd() const { return position_ >= text_.length(); }
    int32_t Left() const { return text_.length() - position_; }
    bool DigitAt(int32_t offset) const { return offset < Left() && DigitValue(text_[position_ + offset]) >= 0; }
    bool ZeroAt(int32_t offset) const { return offset < Left() && DigitValue(text_[position_ + offset]) == 0; }

    // The next count units (at most 4, all digits) as a decimal number.
    int TakeNumber(int32_t count) {
        int number = 0;
        for (int32_t i = 0; i < count; ++i) number = number * 10 + DigitValue(text_[position_ + i]);
        position_ += count;
        return number;
    }

    bool TakeExactly(const String& literal) {
        if (literal.length() > Left() || text_.compare(position_, literal.length(), literal) != 0) return false;
        position_ += literal.length();
        return true;
    }

    bool TakeIgnoringCase(const String& name) {
        if (name.length() > Left()) return false;
        if (text_.tempSubString(position_, name.length()).caseCompare(name, U_FOLD_CASE_DEFAULT) != 0) return false;
        position_ += name.length();
        return true;
    }

private:
    const String& text_;
    int32_t position_ = 0;
};

// A numeric token: a fixed width (its shortfall answers shortResult) or one
// or two digits (width 0), where the zero rule reads a leading '0' alone.
// Values from limit up are out of range.
struct NumberField {
    int type;
    int32_t width;
    int shortResult;
    bool zeroRule;
    int limit;
    WORD SYSTEMTIME::*field;
};

constexpr int NoLimit = 10000;

const NumberField NumberFields[] = {
    {TokenYear4, 4, OutOfRange, false, NoLimit, &SYSTEMTIME::wYear},
    {TokenYear2, 2, OutOfRange, false, NoLimit, &SYSTEMTIME::wYear},
    {TokenYear, 0, Mismatch, true, NoLimit, &SYSTEMTIME::wYear},
    {TokenDay2, 2, Mismatch, false, 32, &SYSTEMTIME::wDay},
    {TokenDay, 0, Mismatch, true, 32, &SYSTEMTIME::wDay},
    {TokenMonth2, 2, Mismatch, false, 14, &SYSTEMTIME::wMonth},
    {TokenMonth, 0, Mismatch, true, 14, &SYSTEMTIME::wMonth},
    {TokenHour24Of2, 0, Mismatch, false, 24, &SYSTEMTIME::wHour},
    {TokenHour24, 0, Mismatch, false, 24, &SYSTEMTIME::wHour},
    {TokenHour12Of2, 0, Mismatch, false, 24, &SYSTEMTIME::wHour},
    {TokenHour12, 0, Mismatch, false, 24, &SYSTEMTIME::wHour},
    {TokenMinute, 0, Mismatch, false, 60, &SYSTEMTIME::wMinute},
    {TokenSecond, 0, Mismatch, false, 60, &SYSTEMTIME::wSecond},
};

int32_t DigitsToTake(const TextCursor& text, const NumberField& field) {
    if (field.width > 0) {
        for (int32_t i = 0; i < field.width; ++i)
            if (!text.DigitAt(i)) return 0;
        return field.width;
    }
    if (!text.DigitAt(0)) return 0;
    const bool zeroAlone = field.zeroRule && text.ZeroAt(0);
    return !zeroAlone && text.DigitAt(1) ? 2 : 1;
}

int ReadNumber(TextCursor& text, const NumberField& field, SYSTEMTIME& time) {
    if (text.Left() < field.width) return field.shortResult;
    const int32_t count = DigitsToTake(text, field);
    if (count == 0) return Mismatch;
    const int number = text.TakeNumber(count);
    if (number >= field.limit) return OutOfRange;
    time.*field.field = static_cast<WORD>(number);
    return Matched;
}

// ---------------------------------------------------------------------------
// Names.

using NameList = std::vector<String>;

// count consecutive locale texts from first, then thirteenth when given.
NameList LocaleNames(LCTYPE first, int count, LCTYPE thirteenth = 0) {
    NameList names;
    for (int i = 0; i < count; ++i) names.push_back(ReadLocaleText(first + i));
    if (thirteenth != 0) names.push_back(ReadLocaleText(thirteenth));
    return names;
}

// The form of each month's name that follows a day number, as "ddMMMM"
// writes it for the first day of the month in 2006.
NameList PossessiveMonthNames() {
    NameList names;
    const String picture("ddMMMM");
    for (WORD month = 1; month <= 13; ++month) {
        SYSTEMTIME first{};
        first.wYear = 2006;
        first.wMonth = month;
        first.wDay = 1;
        String text;
        FormatSystemTime(text, TimeText::Date, picture, first);
        names.push_back(text.length() > 2 ? String(text.tempSubString(2)) : String());
    }
    return names;
}

// The 1-based position of the first name that the text continues with; an
// empty name (a month that the calendar lacks) ends its list.
int MatchName(TextCursor& text, const std::vector<NameList>& lists) {
    for (const NameList& names : lists) {
        for (size_t i = 0; i < names.size() && !names[i].isEmpty(); ++i)
            if (text.TakeIgnoringCase(names[i])) return static_cast<int>(i) + 1;
    }
    return 0;
}

int ReadMonthName(TextCursor& text, const std::vector<NameList>& lists, SYSTEMTIME& time) {
    const int month = MatchName(text, lists);
    if (month == 0) return Mismatch;
    time.wMonth = static_cast<WORD>(month);
    return Matched;
}

String DesignatorText(LCTYPE type, const String& fallback) {
    const String text = ReadLocaleText(type);
    return text.isEmpty() ? fallback : text;
}

int ReadDesignator(TextCursor& text, ParsedTime& parsed) {
    if (text.TakeIgnoringCase(DesignatorText(LOCALE_S1159, DefaultAmDesignator)))
        parsed.designator = Designator::Am;
    else if (text.TakeIgnoringCase(DesignatorText(LOCALE_S2359, DefaultPmDesignator)))
        parsed.designator = Designator::Pm;
    else
        return Mismatch;
    return Matched;
}

int ReadToken(const PictureToken& token, TextCursor& text, ParsedTime& parsed) {
    switch (token.type) {
    case TokenLiteral: return text.TakeExactly(token.literal) ? Matched : Mismatch;
    case TokenDayName: return MatchName(text, {LocaleNames(LOCALE_SDAYNAME1, 7)}) ? Matched : Mismatch;
    case TokenDayAbbreviation: return MatchName(text, {LocaleNames(LOCALE_SABBREVDAYNAME1, 7)}) ? Matched : Mismatch;
    case TokenMonthName:
        return ReadMonthName(text, {PossessiveMonthNames(), LocaleNames(LOCALE_SMONTHNAME1, 12, LOCALE_SMONTHNAME13)},
                             parsed.time);
    case TokenMonthAbbreviation:
        return ReadMonthName(text, {LocaleNames(LOCALE_SABBREVMONTHNAME1, 12, LOCALE_SABBREVMONTHNAME13)},
                             parsed.time);
    case TokenDesignator: return ReadDesignator(text, parsed);
    default: break;
    }
    for (const NumberField& field : NumberFields)
        if (field.type == token.type) return ReadNumber(text, field, parsed.time);
    return Mismatch;
}

// The 12-hour clock: 12 AM is midnight, 12 PM noon.
int ApplyDesignator(ParsedTime& parsed) {
    WORD& hour = parsed.time.wHour;
    if (parsed.designator == Designator::None) return Matched;
    if (hour == 0 || hour > 12) return OutOfRange;
    if (parsed.designator == Designator::Am && hour == 12) hour = 0;
    if (parsed.designator == Designator::Pm && hour < 12) hour += 12;
    return Matched;
}

// Today, at midnight; fields that the text does not give keep these values.
SYSTEMTIME StartOfToday(bool utc) {
    SYSTEMTIME today;
    if (utc)
        GetSystemTime(&today);
    else
        GetLocalTime(&today);
    today.wHour = today.wMinute = today.wSecond = today.wMilliseconds = 0;
    return today;
}

}  // namespace

// A text that ends early leaves the remaining tokens unread; one without any
// alphanumeric unit gives no date at all.
int DateTimeWinBase::ParseWithPicture(const String& picture, const String& text, double* value) {
    TextCursor cursor(text);
    if (cursor.AtEnd()) return Mismatch;
    ParsedTime parsed{StartOfToday(InUtc())};
    for (const PictureToken& token : SplitPicture(picture)) {
        if (cursor.AtEnd()) break;
        const int result = ReadToken(token, cursor, parsed);
        if (result != Matched) return result;
    }
    const int result = ApplyDesignator(parsed);
    if (result != Matched) return result;
    double converted;
    if (!(InUtc() ? UtcTimeToDate(parsed.time, &converted) : LocalTimeToUtc(&parsed.time, &converted)))
        return Mismatch;
    *value = converted;
    return Matched;
}

}  // namespace Processor
