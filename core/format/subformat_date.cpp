/*
 * Renders a value as a date, a time or both, by the mode given at construction. One DateFormat is
 * cached for the last style asked for and rebuilt when the style changes. Values that carry no
 * time are shown as their own text or as "<invalid date>".
 */
#include "core/format/subformat_date.h"

#include "core/format/date_format.h"
#include "core/objects/variant.h"

namespace Processor {
namespace {

// Any other style, including an empty one, is 0.
int StyleOf(const String& style) {
    if (style == "full") return 3;
    if (style == "medium") return 1;
    if (style == "long") return 2;
    return 0;
}

// The time in milliseconds since 1970; 32-bit integers count seconds.
bool TimeOf(const Variant& value, double* time) {
    switch (value.tag) {
    case Variant::TDate:
    case Variant::TDouble: *time = value.payload.number; return true;
    case Variant::TLong64: *time = static_cast<double>(value.payload.long64); return true;
    case Variant::TULong64: *time = static_cast<double>(value.payload.ulong64); return true;
    // Seconds become milliseconds: 60 gives 60000.
    case Variant::TLong: *time = value.payload.long32 * 1000.0; return true;
    case Variant::TULong: *time = value.payload.ulong32 * 1000.0; return true;
    default: return false;
    }
}

}  // namespace

SubformatDate::SubformatDate(Mode mode) : mode_(mode) {}
SubformatDate::~SubformatDate() = default;

DateFormat* SubformatDate::FormatFor(int style) {
    // Alternating styles on successive calls rebuilds the format each time.
    if (style != style_) {
        format_.reset();
        style_ = style;
    }
    // A failed creation leaves format_ null and is tried again on the next call.
    if (!format_) {
        switch (mode_) {
        case DateMode: format_.reset(CreateDateFormat(style)); break;
        case TimeMode: format_.reset(CreateTimeFormat(style)); break;
        case DateTimeMode: format_.reset(CreateDateTimeFormat(style)); break;
        }
    }
    return format_.get();
}

int SubformatDate::Format(const Variant& value, String& out, const String* parts) {
    double time = 0;
    if (!TimeOf(value, &time)) {
        out.append(value.tag == Variant::TString ? *value.payload.string : String("<invalid date>"));
        return out.length();
    }
    DateFormat* format = FormatFor(StyleOf(parts[StylePart]));
    if (!format) return 0;
    String text;
    format->Format(text, time);
    // An empty rendering appends nothing and answers 0.
    if (text.isEmpty()) return 0;
    out.append(text);
    return out.length();
}

}  // namespace Processor
