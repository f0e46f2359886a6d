// A count of milliseconds as hours:minutes:seconds, optionally with the
// milliseconds after a '.'.
#pragma once

#include <cstdint>

#include "core/base/string.h"

namespace Processor {

class TimeSpanFormat {
public:
    virtual ~TimeSpanFormat() = default;
    // Replaces out with the text ("01:02:03", "01:02:03.004"; hours take as
    // many digits as they need); answers its length, 0 when no number
    // format could be made.
    virtual int Format(String& out, uint32_t milliseconds, bool withMilliseconds) = 0;
};

// A new time-span format, null when memory runs out.
TimeSpanFormat* CreateTimeSpanFormat();

}  // namespace Processor
