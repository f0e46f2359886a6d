// Dates and times to text and back: the interface of the core's date
// formats and their factories.
//
// Values are TDate values: milliseconds since 1970-01-01 00:00 UTC as a
// double.  The one implementation formats through the system's date and time
// formatting with pictures of the user's locale and parses text by walking a
// picture token by token.  Formats report failure by their results, never by
// throwing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/string.h"
#include "core/format/date_format_locale.h"
#include "platform/win32.h"

namespace Processor {

class DateFormat {
public:
    // Replaces out with the text of value; answers its length, 0 when
    // nothing was written.
    virtual int Format(String& out, double value) = 0;
    // 0 and *value on success; -1 on failure, *value untouched.
    virtual int Parse(const String& text, double* value) = 0;
    virtual ~DateFormat() = default;
};

// Which pictures a format uses: the locale's short or long date, or a fixed
// ISO-like form in UTC ("2009-05-08 14:03:59 UNC").  Styles 1 to 3 are all
// the long date; any other number has no date picture.
enum DateFormatStyle : int { ShortDate = 0, LongDate = 1, IsoUtc = 4 };

// What a format shows.
enum DateFormatMode : int { DateOnly = 0, DateAndTime = 1, TimeOnly = 2 };

// The style, the mode and the pictures, read from the locale on first use.
class DateTimeWinBase {
public:
    DateTimeWinBase(int style, int mode) : style_(style), mode_(mode) {}

    int Style() const { return style_; }
    int Mode() const { return mode_; }

protected:
    String& DatePicture();
    // Style IsoUtc writes a suffix that its plain parsing picture lacks.
    String& TimePicture(bool forFormatting);

    int FormatDate(String& out, double value);
    int FormatTime(String& out, double value);
    // 0 success, -1 the text does not match, -2 a field out of range.
    int ParseWithPicture(const String& picture, const String& text, double* value);

    // UTC for style IsoUtc, local time for the others.
    bool BreakDown(double value, SYSTEMTIME* time) const;
    int FormatBrokenDown(String& out, TimeText kind, const SYSTEMTIME& time);

private:
    bool InUtc() const { return style_ == IsoUtc; }
    int FormatPart(String& out, TimeText kind, double value);

    int style_;
    String datePicture_;
    String timePicture_;
    int mode_;
};

class DateFormatWin : public DateFormat, public DateTimeWinBase {
public:
    DateFormatWin(int style, int mode) : DateTimeWinBase(style, mode) {}

    int Format(String& out, double value) override;
    int Parse(const String& text, double* value) override;
    // Formats as Format and copies min(length, capacity) units into buffer
    // (no NUL); answers the full length, 0 (buffer untouched) when nothing
    // was formatted.
    virtual int FormatToBuffer(wchar_t* buffer, int capacity, double value);
    // Parses as Parse; on success *seconds receives the value in whole
    // seconds, truncated toward zero.
    virtual int ParseSeconds(const String& text, int64_t* seconds);

private:
    // The pictures that Parse tries, in order.
    std::vector<String> ParsingPictures();
};

// Each answers a new format owned by the caller, or null when memory runs out.
DateFormatWin* CreateDateFormat(int style);
DateFormatWin* CreateDateTimeFormat(int style);
DateFormatWin* CreateTimeFormat(int style);

}  // namespace Processor
