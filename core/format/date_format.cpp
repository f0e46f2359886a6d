/*
 * Implements the date formats. Pictures come from the user's locale on first use and are cached in
 * the object. A value is broken down to a SYSTEMTIME, in UTC or in local time, and then formatted
 * by FormatSystemTime. Parse tries the pictures from ParsingPictures in order through
 * ParseWithPicture. The three factories differ only in mode.
 */
#include "core/format/date_format.h"

#include <cwchar>
#include <new>
#include <vector>

#include "core/format/date_format_locale.h"
#include "core/format/date_format_zone.h"

namespace Processor {
namespace {

// A locale picture is kept once read; an empty one is asked for again.
String& CachedLocalePicture(String& cache, LCTYPE type) {
    if (cache.isEmpty()) cache = ReadLocaleText(type);
    return cache;
}

// The copy of first keeps the cached picture unchanged; second is widened byte for byte.
String Joined(const String& first, const char* second) { return String(first).append(String(second)); }

DateFormatWin* NewFormat(int style, int mode) { return new (std::nothrow) DateFormatWin(style, mode); }

}  // namespace

// ---------------------------------------------------------------------------
// Pictures.

String& DateTimeWinBase::DatePicture() {
    switch (style_) {
    case ShortDate: return CachedLocalePicture(datePicture_, LOCALE_SSHORTDATE);
    case LongDate:
    case 2:
    case 3: return CachedLocalePicture(datePicture_, LOCALE_SLONGDATE);
    case IsoUtc:
        if (datePicture_.isEmpty()) datePicture_ = String("yyyy-MM-dd");
        return datePicture_;
    default: return datePicture_;  // stays empty
    }
}

String& DateTimeWinBase::TimePicture(bool forFormatting) {
    if (style_ != IsoUtc) return CachedLocalePicture(timePicture_, LOCALE_STIMEFORMAT);
    // Rewritten on every call because the formatting and parsing forms differ; only the locale
    // picture is cached.
    timePicture_ = String(forFormatting ? "HH:mm:ss 'UNC'" : "HH:mm:ss");
    return timePicture_;
}

// ---------------------------------------------------------------------------
// Formatting.

bool DateTimeWinBase::BreakDown(double value, SYSTEMTIME* time) const {
    return InUtc() ? DateToUtcTime(value, time) : UtcToLocalTime(value, time);
}

int DateTimeWinBase::FormatBrokenDown(String& out, TimeText kind, const SYSTEMTIME& time) {
    // Formatting asks for the suffixed time picture, so IsoUtc output ends in UNC.
    return FormatSystemTime(out, kind, kind == TimeText::Date ? DatePicture() : TimePicture(true), time);
}

int DateTimeWinBase::FormatPart(String& out, TimeText kind, double value) {
    SYSTEMTIME time;
    // On failure out is emptied so the caller never sees stale text.
    if (BreakDown(value, &time)) return FormatBrokenDown(out, kind, time);
    out.remove();
    return 0;
}

int DateTimeWinBase::FormatDate(String& out, double value) { return FormatPart(out, TimeText::Date, value); }

int DateTimeWinBase::FormatTime(String& out, double value) { return FormatPart(out, TimeText::Time, value); }

int DateFormatWin::Format(String& out, double value) {
    switch (Mode()) {
    case DateOnly: return FormatDate(out, value);
    case TimeOnly: return FormatTime(out, value);
    case DateAndTime: {
        // A value that cannot be broken down gives no text at all, not the
        // blank between two empty parts.
        SYSTEMTIME time;
        if (!BreakDown(value, &time)) break;
        String timeText;
        // Both parts come from one broken-down value, so the date and the time agree.
        FormatBrokenDown(out, TimeText::Date, time);
        FormatBrokenDown(timeText, TimeText::Time, time);
        // For example "2009-05-08" and "14:03:59 UNC" join to "2009-05-08 14:03:59 UNC", and its
        // length is answered.
        out.append(static_cast<UChar>(' ')).append(timeText);
        return out.length();
    }
    default: break;
    }
    out.remove();
    return 0;
}

int DateFormatWin::FormatToBuffer(wchar_t* buffer, int capacity, double value) {
    String text;
    const int length = Format(text, value);
    if (length == 0) return 0;
    // A capacity of 10 and a 23-unit text copy 10 units and answer 23; a capacity of 0 or less
    // copies nothing but still answers the length.
    if (capacity > 0) std::wmemcpy(buffer, AsWide(text.getBuffer()), length < capacity ? length : capacity);
    return length;
}

// ---------------------------------------------------------------------------
// Parsing.

std::vector<String> DateFormatWin::ParsingPictures() {
    switch (Mode()) {
    case DateOnly: return {DatePicture()};
    // The 12-hour forms with an AM/PM marker come before the locale's own time picture.
    case TimeOnly: return {String("HH:mm:ss tt"), String("HH:mm tt"), String("HH tt"), TimePicture(false)};
    case DateAndTime: {
        const String date = DatePicture();
        // Locale styles parse the date and time joined by one blank, as Format writes them.
        if (Style() != IsoUtc) return {Joined(date, " ").append(TimePicture(false))};
        // Besides its own text: that text without the suffix, with a 'T'
        // between date and time, and a time of today alone.
        return {Joined(date, " HH:mm:ss 'UNC'"), Joined(date, " HH:mm:ss"),
                Joined(date, "'T'HH:mm:ss"),     String("HH:mm:ss"),
                String("HH:mm:ss tt"),           String("HH:mm tt")};
    }
    default: return {};
    }
}

// A mismatch tries the next picture; a field out of range ends the attempt.
int DateFormatWin::Parse(const String& text, double* value) {
    int result = -1;
    for (const String& picture : ParsingPictures()) {
        result = ParseWithPicture(picture, text, value);
        // Only -1 moves on, so a field out of range under one picture is not retried with later
        // ones.
        if (result != -1) break;
    }
    // -2, and a list with no match or no pictures, all become -1 for the caller.
    return result == 0 ? 0 : -1;
}

int DateFormatWin::ParseSeconds(const String& text, int64_t* seconds) {
    double value;
    const int result = Parse(text, &value);
    // Milliseconds divided by 1000 and truncated: 1500.0 gives 1 and -1500.0 gives -1.
    if (result == 0) *seconds = static_cast<int64_t>(value / 1000);
    return result;
}

// ---------------------------------------------------------------------------
// Factories.

DateFormatWin* CreateDateFormat(int style) { return NewFormat(style, DateOnly); }
DateFormatWin* CreateDateTimeFormat(int style) { return NewFormat(style, DateAndTime); }
DateFormatWin* CreateTimeFormat(int style) { return NewFormat(style, TimeOnly); }

}  // namespace Processor
