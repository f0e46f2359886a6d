// What the subformat fuzzer puts in place of the Windows-only parts that the
// subformats reach: the locale's number format (plain decimal digits, as
// the "C" locale writes them), the date formats (the milliseconds in
// decimal after the style's number) and the parts of Variant that the
// subformats call (arguments own nothing: their texts belong to the fuzzer).
// The subformats' own code and the number formats they choose by style
// (hexadecimal, simple, ICU patterns) are the product's.
#include <cmath>
#include <cstdio>

#include "core/base/error.h"
#include "core/format/date_format.h"
#include "core/format/format_handler.h"
#include "core/format/number_format_win.h"
#include "core/format/subformat_choice.h"
#include "core/objects/variant.h"

namespace Common {

Error NoError;

void SystemErrorText(Processor::String& out, uint32_t) { out.remove(); }

}  // namespace Common

namespace Processor {

ProtectedObject::ProtectedObject() : section_(nullptr) {}
ProtectedObject::~ProtectedObject() = default;
LcidControl::LcidControl() = default;
LcidControl::~LcidControl() = default;

LcidControl& LcidControl::Instance() {
    static LcidControl control;
    return control;
}

int NumberFormatWin::Format(String& out, const Variant& value, int minDigits) {
    uint64_t word;
    if (IntegerWord(value, &word)) return NumberFormatHEX(10).Format(out, value, minDigits);
    out.remove();
    if (value.tag != Variant::TDouble && value.tag != Variant::TDate) return 0;
    if (!std::isfinite(value.payload.number)) return 0;
    char text[400];
    const int digits = maximumFractionDigits_ < 0 ? 2 : maximumFractionDigits_;
    std::snprintf(text, sizeof text, "%.*f", digits, value.payload.number);
    out = String(text);
    return out.length();
}

double NumberFormatWin::Parse(const String& text, int* position) { return NumberFormatHEX(10).Parse(text, position); }

int DateFormatWin::Format(String& out, double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%d:%.0f", Style(), value);
    out = String(text);
    return out.length();
}

int DateFormatWin::Parse(const String&, double*) { return -1; }
int DateFormatWin::FormatToBuffer(wchar_t*, int, double) { return 0; }
int DateFormatWin::ParseSeconds(const String&, int64_t*) { return -1; }

DateFormatWin* CreateDateFormat(int style) { return new DateFormatWin(style, DateOnly); }
DateFormatWin* CreateDateTimeFormat(int style) { return new DateFormatWin(style, DateAndTime); }
DateFormatWin* CreateTimeFormat(int style) { return new DateFormatWin(style, TimeOnly); }

Variant::~Variant() = default;

// A text would be parsed by the locale's formats, which are not here.
double Variant::ToDouble() const {
    if (tag == TString || tag == TEmpty) throw Error(0, 0, Common::ConversionFailed);
    return SubformatChoice::NumericValue(*this);
}

}  // namespace Processor
