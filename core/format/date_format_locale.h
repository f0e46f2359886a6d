// The user's locale as the date formats read it: texts of the locale and the
// system's date and time formatting, through the API layer.
#pragma once

#include "core/base/string.h"
#include "platform/win32.h"

namespace Processor {

// The locale's text for type; empty when it cannot be read.
String ReadLocaleText(LCTYPE type);

enum class TimeText { Date, Time };

// Replaces out with time formatted by the picture through GetDateFormat or
// GetTimeFormat; answers its length, 0 (out empty) for an empty picture or
// when the system fails.
int FormatSystemTime(String& out, TimeText kind, const String& picture, const SYSTEMTIME& time);

}  // namespace Processor
