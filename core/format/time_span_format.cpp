/*
 * Builds an hours:minutes:seconds text from a millisecond count, optionally followed by the
 * leftover milliseconds. Each field is written by the simple number format with a minimum digit
 * count, so minutes and seconds pad to two digits.
 */
#include "core/format/time_span_format.h"

#include <memory>
#include <new>

#include "core/format/number_format.h"
#include "core/objects/variant.h"

namespace Processor {
namespace {

constexpr uint32_t MillisecondsPerSecond = 1000;
constexpr uint32_t MillisecondsPerMinute = 60 * MillisecondsPerSecond;
constexpr uint32_t MillisecondsPerHour = 60 * MillisecondsPerMinute;

void AppendDigits(String& out, NumberFormat& digits, uint32_t value, int minDigits) {
    String text;
    digits.Format(text, Variant::ULong(value), minDigits);
    out += text;
}

class TimeSpanFormatImpl : public TimeSpanFormat {
public:
    int Format(String& out, uint32_t milliseconds, bool withMilliseconds) override {
        out.remove();
        // A new simple format is made on every call; if it cannot be made, out is already cleared
        // and the answer is 0.
        std::unique_ptr<NumberFormat> digits(CreateNumberFormat(Simple));
        if (!digits) return 0;
        // Hours are not reduced modulo 24: 90061000 ms gives 25 hours, 1 minute and 1 second, so
        // "25:01:01".
        AppendDigits(out, *digits, milliseconds / MillisecondsPerHour, 2);
        out += u':';
        AppendDigits(out, *digits, milliseconds % MillisecondsPerHour / MillisecondsPerMinute, 2);
        out += u':';
        AppendDigits(out, *digits, milliseconds % MillisecondsPerMinute / MillisecondsPerSecond, 2);
        if (withMilliseconds) {
            out += u'.';
            AppendDigits(out, *digits, milliseconds % MillisecondsPerSecond, 3);
        }
        return out.length();
    }
};

}  // namespace

TimeSpanFormat* CreateTimeSpanFormat() { return new (std::nothrow) TimeSpanFormatImpl(); }

}  // namespace Processor
