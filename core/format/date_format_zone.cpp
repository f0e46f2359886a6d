#include "core/format/date_format_zone.h"

namespace Processor {

DWORD(WINAPI* ReadTimeZone)(LPTIME_ZONE_INFORMATION zone) = GetTimeZoneInformation;

namespace {

// FILETIME counts hundred nanoseconds from 1601-01-01 00:00 UTC.
constexpr int64_t FileTimeOfUnixEpoch = 116444736000000000;
constexpr int64_t FileTimePerMillisecond = 10000;
constexpr int64_t FileTimePerMinute = 600000000;
constexpr double FileTimeLimit = 9223372036854775808.0;  // 2^63

// The product is formed in double precision and truncated toward zero.
bool DateToFileTime(double value, int64_t* fileTime) {
    const double units = value * FileTimePerMillisecond + static_cast<double>(FileTimeOfUnixEpoch);
    if (!(units >= 0.0 && units < FileTimeLimit)) return false;  // NaN fails here too
    *fileTime = static_cast<int64_t>(units);
    return true;
}

double FileTimeToDate(int64_t fileTime) {
    return static_cast<double>((fileTime - FileTimeOfUnixEpoch) / FileTimePerMillisecond);
}

bool FileTimeToTime(int64_t fileTime, SYSTEMTIME* time) {
    if (fileTime < 0) return false;
    FILETIME split;
    split.dwLowDateTime = static_cast<DWORD>(fileTime);
    split.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(fileTime) >> 32);
    return FileTimeToSystemTime(&split, time) != 0;
}

bool TimeToFileTime(const SYSTEMTIME& time, int64_t* fileTime) {
    FILETIME split;
    if (!SystemTimeToFileTime(&time, &split)) return false;
    *fileTime = static_cast<int64_t>((static_cast<uint64_t>(split.dwHighDateTime) << 32) | split.dwLowDateTime);
    return true;
}

// fileTime += sign * minutes; false where a zone's bias is so large that
// the sum leaves the 64-bit range.
bool ShiftByMinutes(int64_t* fileTime, LONG minutes, int sign) {
    int64_t shift;
    if (__builtin_mul_overflow(static_cast<int64_t>(minutes) * sign, FileTimePerMinute, &shift)) return false;
    return !__builtin_add_overflow(*fileTime, shift, fileTime);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// 0 Sunday to 6 Saturday, in the proleptic Gregorian calendar (month 1 to 12).
int WeekdayOf(int year, int month, int day) {
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) --year;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

// Hours are the finest unit of the daylight test.  The year counts too: the
// daylight clock runs into the next year while the standard one is still in
// the last hour of the old one.
uint64_t PackToHour(const SYSTEMTIME& time) {
    return (static_cast<uint64_t>(time.wYear) << 32) | (time.wMonth * 65536u + time.wDay * 256u + time.wHour);
}

SYSTEMTIME TransitionInYear(const SYSTEMTIME& rule, WORD year) {
    SYSTEMTIME first{};
    first.wYear = year;
    first.wMonth = rule.wMonth;
    first.wDay = 1;
    first.wHour = rule.wHour;
    first.wMinute = rule.wMinute;
    return ResolveTransitionDate(first, rule.wDayOfWeek, rule.wDay);
}

bool HasDaylightPeriod(const TIME_ZONE_INFORMATION& zone) {
    return zone.DaylightDate.wMonth != 0 && zone.StandardDate.wMonth != 0;
}

// The zone's clocks give the start in standard time and the end in daylight
// time, so each is compared with the time of its own clock.  With the start
// after the end the period spans the turn of the year.
bool InDaylightPeriod(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& standard, const SYSTEMTIME& daylight) {
    const uint64_t start = PackToHour(TransitionInYear(zone.DaylightDate, standard.wYear));
    const uint64_t end = PackToHour(TransitionInYear(zone.StandardDate, standard.wYear));
    const bool afterStart = PackToHour(standard) >= start;
    const bool beforeEnd = PackToHour(daylight) < end;
    return start <= end ? afterStart && beforeEnd : afterStart || beforeEnd;
}

}  // namespace

bool DateToUtcTime(double value, SYSTEMTIME* time) {
    int64_t fileTime;
    return DateToFileTime(value, &fileTime) && FileTimeToTime(fileTime, time);
}

bool UtcTimeToDate(const SYSTEMTIME& time, double* value) {
    int64_t fileTime;
    if (!TimeToFileTime(time, &fileTime)) return false;
    *value = FileTimeToDate(fileTime);
    return true;
}

// StandardBias is not used.
bool UtcToLocalTime(double value, SYSTEMTIME* local) {
    int64_t fileTime;
    TIME_ZONE_INFORMATION zone;
    if (!DateToFileTime(value, &fileTime) || ReadTimeZone(&zone) == TIME_ZONE_ID_INVALID) return false;
    SYSTEMTIME standard;
    if (!ShiftByMinutes(&fileTime, zone.Bias, -1) || !FileTimeToTime(fileTime, &standard)) return false;
    SYSTEMTIME daylight;
    if (HasDaylightPeriod(zone) && ShiftByMinutes(&fileTime, zone.DaylightBias, -1) &&
        FileTimeToTime(fileTime, &daylight) && InDaylightPeriod(zone, standard, daylight)) {
        *local = daylight;
        return true;
    }
    *local = standard;
    return true;
}

bool LocalTimeToUtc(const SYSTEMTIME* local, double* value) {
    int64_t fileTime;
    if (!TimeToFileTime(*local, &fileTime)) return false;
    TIME_ZONE_INFORMATION zone;
    if (ReadTimeZone(&zone) != TIME_ZONE_ID_INVALID) {
        if (!ShiftByMinutes(&fileTime, zone.Bias, 1)) return false;
        const bool daylight = HasDaylightPeriod(zone) && InDaylightPeriod(zone, *local, *local);
        if (daylight && !ShiftByMinutes(&fileTime, zone.DaylightBias, 1)) return false;
    }
    *value = FileTimeToDate(fileTime);
    return true;
}

SYSTEMTIME ResolveTransitionDate(SYSTEMTIME first, WORD weekday, WORD occurrence) {
    first.wDay = 1;
    const int length = DaysInMonth(first.wYear, first.wMonth);
    if (length == 0) return first;
    SYSTEMTIME found = first;
    WORD count = 0;
    int dayOfWeek = WeekdayOf(first.wYear, first.wMonth, 1);
    for (int day = 1; day <= length; ++day, dayOfWeek = (dayOfWeek + 1) % 7) {
        if (dayOfWeek != weekday) continue;
        found.wDay = static_cast<WORD>(day);
        found.wDayOfWeek = weekday;
        if (++count == occurrence) break;
    }
    return found;
}

}  // namespace Processor
