#include "core/format/subformat_time_span.h"

#include "core/format/number_format.h"
#include "core/format/time_span_format.h"
#include "core/objects/variant.h"

namespace Processor {
namespace {

// A double truncated toward zero to 64 bits; values that have no 64-bit
// form (NaN, infinities, beyond +-2^63) give 0 rather than undefined
// behaviour.
int64_t TruncatedMilliseconds(double value) {
    constexpr double Limit = 9223372036854775808.0;  // 2^63
    return value > -Limit && value < Limit ? static_cast<int64_t>(value) : 0;
}

// The span's low 32 bits, the only ones shown, as an unsigned count.
bool SpanMilliseconds(const Variant& value, uint32_t* milliseconds) {
    if (value.tag == Variant::TDouble) {
        *milliseconds = static_cast<uint32_t>(TruncatedMilliseconds(value.payload.number));
        return true;
    }
    uint64_t word;
    if (!IntegerWord(value, &word)) return false;
    *milliseconds = static_cast<uint32_t>(word);
    return true;
}

}  // namespace

SubformatTimeSpan::SubformatTimeSpan() : format_(CreateTimeSpanFormat()) {}
SubformatTimeSpan::~SubformatTimeSpan() = default;

int SubformatTimeSpan::Format(const Variant& value, String& out, const String*) {
    uint32_t milliseconds = 0;
    if (!SpanMilliseconds(value, &milliseconds)) {
        out.append(String("<invalid time span>"));
        return out.length();
    }
    if (!format_) return 0;
    String text;
    format_->Format(text, milliseconds, false);
    if (text.isEmpty()) return 0;
    out.append(text);
    return out.length();
}

}  // namespace Processor
