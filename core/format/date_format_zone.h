// TDate values and broken-down times, in UTC and in the machine's local
// time by the rules of its time zone.
//
// The daylight period is decided by the zone's transition rules in the
// Windows convention (month, weekday, occurrence 1 to 5, 5 the last), to the
// hour: minutes of the transition do not count.  Local text names a time of
// the clock: in the hour that the clocks repeat at the end of daylight time
// it is read as daylight time.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace Processor {

// The zone rules that local time follows; GetTimeZoneInformation unless a
// test puts a zone of its own here.
extern DWORD(WINAPI* ReadTimeZone)(LPTIME_ZONE_INFORMATION zone);

// False, *time untouched, for NaN, infinities and instants that FILETIME
// cannot hold (before 1601, after 30827).
bool DateToUtcTime(double value, SYSTEMTIME* time);
// False for a time that the system cannot convert (month 13, February 30th,
// a year before 1601).
bool UtcTimeToDate(const SYSTEMTIME& time, double* value);

// Without zone rules the first fails and the second takes the time as UTC.
bool UtcToLocalTime(double value, SYSTEMTIME* local);
bool LocalTimeToUtc(const SYSTEMTIME* local, double* value);

// The day of the month of first (its wYear, wMonth, wHour and wMinute are
// kept) that is the occurrence-th of the weekday (0 Sunday), or the last such
// day when the month has fewer; first's day 1 when no day has the weekday.
SYSTEMTIME ResolveTransitionDate(SYSTEMTIME first, WORD weekday, WORD occurrence);

}  // namespace Processor
