/*
 * Formats the "number" placeholder: the style part picks a number format, made fresh for each
 * call, and that format's text of the value is appended to out.
 */
#include "core/format/subformat_number.h"

#include <memory>

#include "core/format/number_format.h"

namespace Processor {
namespace {

NumberFormat* FormatForStyle(const String& style, const String& pattern) {
    if (style == "integer") return CreateNumberFormatICU(pattern);
    if (style == "hex") return CreateNumberFormat(Hex);
    if (style == "simple") return CreateNumberFormat(Simple);
    return CreateNumberFormat(Locale);
}

}  // namespace

int SubformatNumber::Format(const Variant& value, String& out, const String* parts) {
    std::unique_ptr<NumberFormat> format(FormatForStyle(parts[StylePart], parts[ExtraPart]));
    // When no format could be made, or its text is empty, out is left untouched and the answer is
    // 0 rather than out's length.
    if (!format) return 0;
    String text;
    format->Format(text, value, 0);
    if (text.isEmpty()) return 0;
    out.append(text);
    return out.length();
}

}  // namespace Processor
