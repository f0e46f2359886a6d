/*
 * Renders numeric Variants in the user's locale and reads such text back. Format prints the value
 * as invariant text with '.' as the point (InvariantText), then has the system's number formatting
 * rewrite it under a NumberRecord filled from the control's options, calling it once for the size
 * and once to fill a buffer. Parse cuts the leading run of locale number characters, cleans it to
 * ASCII digits and '.', and applies a negative sign found around it. Both fetch the options afresh
 * on each call and report failure as 0 and empty text.
 */
#include "core/format/number_format_win.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "core/api/layer.h"
#include "core/objects/variant.h"

namespace Processor {
namespace {

// With nine fraction digits and the point, a positive double fits only while it has at most 89
// integer digits, so values from 1e89 upward are refused.
constexpr int InvariantCapacity = 100;

// The value goes in as its low and high 32-bit halves; 21 units hold the 20 digits of
// 18446744073709551615 and one more.
std::wstring DecimalDigits(uint64_t value) {
    wchar_t digits[21];
    UInt64ToDecimal(digits, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
    return digits;
}

// The smallest value keeps its sign: its magnitude is taken unsigned.
std::wstring SignedDecimal(int64_t value) {
    // For INT64_MIN a signed negation would overflow; 0 minus its unsigned form wraps to
    // 9223372036854775808, the right magnitude.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return (value < 0 ? L"-" : L"") + DecimalDigits(magnitude);
}

void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with) {
    if (what.empty()) return;
    // The search resumes past the inserted text, so a replacement that itself contains what is not
    // rescanned.
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

void RemoveAll(String& text, const String& what) {
    if (!what.isEmpty()) text.findAndReplace(what, String());
}

bool Contains(const String& set, UChar unit) { return set.indexOf(unit) >= 0; }

// Native digits map to '0'-'9' by their index; from the tenth on all
// become '9'.
void MapNativeDigits(String& text, const String& nativeDigits) {
    // ASCII digits skip the per-unit scan.
    if (nativeDigits == L"0123456789") return;
    for (int32_t i = 0; i < text.length(); ++i) {
        const int32_t index = nativeDigits.indexOf(text[i]);
        if (index >= 0) text.setCharAt(i, static_cast<UChar>('0' + std::min(index, 9)));
    }
}

// The cleaned digits with an optional '.': the whole text as a 64-bit
// number, or an integer part and a fraction each from 0 to 2147483647.
bool ReadCleanNumber(const String& text, double* value) {
    const int32_t dot = text.indexOf(u'.');
    if (dot < 0) {
        String copy(text);
        uint64_t number = 0;
        if (!ParseUInt64(&number, AsWide(copy.getTerminatedBuffer()), 10)) return false;
        *value = static_cast<double>(number);
        return true;
    }
    uint32_t whole;
    if (!ReadDecimalPart(String(text.tempSubString(0, dot)), &whole)) return false;
    String fraction(text.tempSubString(dot + 1));
    int32_t length = fraction.length();
    while (length > 0 && fraction[length - 1] == '0') --length;
    fraction.truncate(length);
    *value = whole;
    if (fraction.isEmpty()) return true;
    uint32_t numerator;
    if (!ReadDecimalPart(fraction, &numerator)) return false;
    double scale = 1.0;
    // The scale counts leading zeros too: "1.05" gives 5 / 100.
    for (int32_t i = 0; i < fraction.length(); ++i) scale *= 10.0;
    *value += numerator / scale;
    return true;
}

}  // namespace

// The value as text with '.' for the point, and the record to format it
// with; false for the tags that the locale format does not print.
bool NumberFormatWin::InvariantText(const Variant& value, NumberRecord& record, NumberFormatWinOptions& options,
                                    std::wstring& text) const {
    switch (value.tag) {
    case Variant::TDouble: {
        char printed[InvariantCapacity];
        const int length = std::snprintf(printed, sizeof printed, "%.9f", value.payload.number);
        if (length <= 0 || length >= InvariantCapacity) return false;  // nothing, or cut short
        text.assign(printed, printed + length);
        options.FractionRecord(record);
        // A maximum set through SetMaximumFractionDigits overrides the locale's count; -1 keeps
        // it.
        if (maximumFractionDigits_ >= 0) record.format.NumDigits = static_cast<UINT>(maximumFractionDigits_);
        // A whole double shows no fraction: 3.0 prints as "3.000000000", but NumDigits 0 has the
        // system write only the integer part.
        if (std::fmod(value.payload.number, 1.0) == 0.0) record.format.NumDigits = 0;
        return true;
    }
    case Variant::TLong: text = SignedDecimal(value.payload.long32); break;
    case Variant::TULong: text = DecimalDigits(value.payload.ulong32); break;
    case Variant::TLong64: text = SignedDecimal(value.payload.long64); break;
    case Variant::TULong64: text = DecimalDigits(value.payload.ulong64); break;
    default: return false;
    }
    options.IntegerRecord(record);
    return true;
}

int NumberFormatWin::Format(String& out, const Variant& value, int minDigits) {
    // Cleared first so that every early return leaves out empty.
    out.remove();
    try {
        RefPointer<NumberFormatWinOptions> options = control_->GetOptions();
        NumberRecord record;
        std::wstring text;
        if (!InvariantText(value, record, *options, text) || !Windows::TheLayer) return 0;
        // The system call reads '.' as the point, so any of the record's decimal separator in text
        // becomes '.'.
        ReplaceAll(text, record.decimalSeparator, L".");
        const LCID locale = options->LocaleId();
        // A null buffer of size 0 asks for the units needed, terminator included.
        const int size = Windows::TheLayer->GetNumberFormat(locale, 0, text.c_str(), &record.format, nullptr, 0);
        if (size <= 0) return 0;
        std::vector<wchar_t> buffer(size + 1, L'\0');
        // The second call must report the same size; any other answer counts as failure.
        if (Windows::TheLayer->GetNumberFormat(locale, 0, text.c_str(), &record.format, buffer.data(), size) !=
            size) {
            return 0;
        }
        out = String(buffer.data());
        if (out.length() < minDigits) out.padLeading(minDigits, u'0');
        return out.length();
    } catch (const Common::Error&) {
    } catch (const std::bad_alloc&) {
    }
    out.remove();
    return 0;
}

double NumberFormatWin::Parse(const String& text, int* position) {
    // Zeroed first, so every early return reports no units used.
    if (position) *position = 0;
    ParseSettings settings;
    try {
        control_->GetOptions()->CopyParseSettings(settings);
    } catch (const Common::Error&) {
        return 0.0;
    }
    if (!settings.valid) return 0.0;

    // The span: the run of number and sign characters from the start; the
    // number starts after the last sign-only character of it.
    String numberSet(settings.nativeDigits);
    // The negative sign is in fullSet only, so it can move start but never end.
    numberSet.append(settings.decimalSeparator).append(settings.thousandSeparator).append(settings.positiveSign);
    String fullSet(numberSet);
    fullSet.append(settings.negativeSign);
    int32_t start = 0, end = 0;
    // In "-12.5 kg" with '-' and '.', the '-' sets start to 1, the digits and point move end to 5,
    // and the blank stops the walk.
    for (int32_t i = 0; i < text.length() && Contains(fullSet, text[i]); ++i) {
        if (Contains(numberSet, text[i])) {
            end = i + 1;
        } else {
            start = i + 1;
        }
    }
    if (start >= end) return 0.0;

    String cleaned(text.tempSubString(start, end - start));
    // Thousand separators are removed before the decimal separator becomes '.', and native digits
    // are mapped to ASCII after that.
    RemoveAll(cleaned, settings.thousandSeparator);
    if (!settings.decimalSeparator.isEmpty()) cleaned.findAndReplace(settings.decimalSeparator, String(L"."));
    MapNativeDigits(cleaned, settings.nativeDigits);
    RemoveAll(cleaned, settings.positiveSign);
    if (settings.signPosition == SignParentheses) {
        RemoveAll(cleaned, String(L"("));
        RemoveAll(cleaned, String(L")"));
    } else {
        RemoveAll(cleaned, settings.negativeSign);
    }
    double value;
    if (cleaned.isEmpty() || !ReadCleanNumber(cleaned, &value)) return 0.0;

    int32_t signIndex = -1;
    if (!settings.negativeSign.isEmpty()) {
        // The sign is looked for before the span or after it, as the sign position says; other
        // positions leave signIndex at -1 and the value positive.
        if (settings.signPosition == SignBefore) {
            signIndex = text.indexOf(settings.negativeSign, 0, start);
        } else if (settings.signPosition == SignAfter) {
            signIndex = text.indexOf(settings.negativeSign, end, text.length() - end);
        }
    }
    // The units used reach the span's end or the found sign, whichever is further; for "-12.5 kg"
    // that is 5, with the value -12.5.
    if (position) *position = std::max(signIndex, end);
    return signIndex >= 0 ? -value : value;
}

}  // namespace Processor
