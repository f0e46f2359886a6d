/*
 * Implements the number formats that CreateNumberFormat and CreateNumberFormatICU hand out.
 * NumberFormatHEX writes unsigned integers in a fixed radix and parses a sign, an optional 0x
 * prefix and digits by hand. NumberFormatICU renders through an icu::DecimalFormat it owns, except
 * for 64-bit integers, which go through SignedDecimal64 and so through a decimal NumberFormatHEX.
 * In both classes, FormatToBuffer writes nothing when the buffer is too small and answers the
 * length needed, so a caller can size a buffer and call again.
 */
#include "core/format/number_format.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/format/number_format_win.h"
#include "core/objects/variant.h"

namespace Processor {

// Only the four integer tags give a word. The 32-bit tags are read through ulong32 and the 64-bit
// tags through ulong64, so the word is unsigned and any sign is left to callers such as
// SignedDecimal64.
bool IntegerWord(const Variant& value, uint64_t* word) {
    switch (value.tag) {
    case Variant::TLong:
    case Variant::TULong: *word = value.payload.ulong32; return true;
    case Variant::TLong64:
    case Variant::TULong64: *word = value.payload.ulong64; return true;
    default: return false;
    }
}

namespace {

int DigitValue(UChar c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

bool Is64BitInteger(const Variant& value) { return value.tag == Variant::TLong64 || value.tag == Variant::TULong64; }

}  // namespace

int SignedDecimal64(String& out, const Variant& value, int minDigits) {
    const bool negative = value.tag == Variant::TLong64 && value.payload.long64 < 0;
    Variant magnitude;
    magnitude.tag = Variant::TULong64;
    // Unsigned negation also covers the most negative value: -9223372036854775808 gives the
    // magnitude 9223372036854775808.
    magnitude.payload.ulong64 = negative ? 0 - value.payload.ulong64 : value.payload.ulong64;
    // The '-' counts toward minDigits: -5 with minDigits 4 is formatted with 3 digits as "005",
    // then becomes "-005".
    NumberFormatHEX(10).Format(out, magnitude, negative ? minDigits - 1 : minDigits);
    if (negative) out.insert(0, u'-');
    return out.length();
}

// ---------------------------------------------------------------------------
// Fixed radix.

int NumberFormatHEX::FormatToBuffer(wchar_t* buffer, int capacity, const Variant& value, int minDigits) {
    static const char digits[] = "0123456789ABCDEF";
    uint64_t word;
    if (!IntegerWord(value, &word)) return 0;
    wchar_t text[64];  // 64 binary digits at most, though only radix 10 and 16 are used
    int start = static_cast<int>(sizeof text / sizeof *text);
    // Digits are written backward from the end of text, and the do loop still writes "0" for zero.
    // Example: 255 in radix 16 gives "FF".
    do {
        text[--start] = static_cast<wchar_t>(digits[word % radix_]);
        word /= radix_;
    } while (word != 0);
    const int length = static_cast<int>(sizeof text / sizeof *text) - start;
    // With minDigits 4, "FF" gets two zeros and becomes "00FF"; a smaller minDigits adds none.
    const int padding = minDigits > length ? minDigits - length : 0;
    // A negative or too small capacity gets nothing but the length needed. No terminating NUL is
    // written in any case.
    if (capacity < 0 || length + padding > capacity) return length + padding;
    for (int i = 0; i < padding; ++i) buffer[i] = L'0';
    std::memcpy(buffer + padding, text + start, length * sizeof(wchar_t));
    return length + padding;
}

// The padding stops at the fixed buffer, whatever minDigits asks.
int NumberFormatHEX::Format(String& out, const Variant& value, int minDigits) {
    // getBuffer followed by releaseBuffer replaces out's previous text with exactly the written
    // units. A null buffer means the string could not get the room.
    UChar* buffer = out.getBuffer(FormatCapacity);
    if (!buffer) {
        out.remove();
        return 0;
    }
    const int written = FormatToBuffer(AsWide(buffer), FormatCapacity, value, std::min(minDigits, FormatCapacity));
    out.releaseBuffer(written);
    return written;
}

// One pass: an optional sign, a leading zero that an 'x' may follow to
// switch to radix 16, then digits of the radix; the first other character
// stops it.  So the decimal instance reads "0x1F" as 31 too.
double NumberFormatHEX::Parse(const String& text, int* position) {
    uint64_t value = 0;
    uint32_t radix = static_cast<uint32_t>(radix_);
    bool signSeen = false, negative = false, leadingZero = false, digitSeen = false, xSeen = false;
    int32_t i = 0;
    for (; i < text.length(); ++i) {
        const UChar c = text[i];
        // '.', ',' and '/' lie inside the '+'..'z' range and are stopped explicitly, so "1.5"
        // reads as 1 with position 1.
        if (c < '+' || c > 'z' || c == '.' || c == ',' || c == '/') break;
        if (c == '+' || c == '-') {
            if (signSeen || leadingZero || digitSeen) break;
            signSeen = true;
            negative = c == '-';
            continue;
        }
        if (c == 'x' || c == 'X') {
            if (!leadingZero || xSeen) break;
            xSeen = true;
            radix = 16;
            continue;
        }
        const int digit = DigitValue(c);
        if (digit < 0) break;
        // The first 0 before any digit only marks a possible prefix. "0x1F" takes '0' here,
        // switches to radix 16 at 'x' and gives 31 with position 4. "0x" alone gives 0 with
        // position 2.
        if (!digitSeen && !leadingZero && digit == 0 && value == 0) {
            leadingZero = true;
            continue;
        }
        if (static_cast<uint32_t>(digit) >= radix) break;
        value = value * radix + static_cast<uint32_t>(digit);
        digitSeen = true;
    }
    if (position) *position = i;
    const double result = static_cast<double>(value);
    return negative ? -result : result;
}

// ---------------------------------------------------------------------------
// ICU patterns.

int NumberFormatICU::Format(String& out, const Variant& value, int minDigits) {
    out.remove();
    // 64-bit integers bypass ICU and honour minDigits; every other tag ignores minDigits.
    if (Is64BitInteger(value)) return SignedDecimal64(out, value, minDigits);
    icu::Formattable number;
    switch (value.tag) {
    case Variant::TDate: number = icu::Formattable(value.payload.number, icu::Formattable::kIsDate); break;
    case Variant::TDouble: number = icu::Formattable(value.payload.number); break;
    case Variant::TLong: number = icu::Formattable(value.payload.long32); break;
    // Widened to 64 bits so that values above 2147483647 stay positive.
    case Variant::TULong: number = icu::Formattable(static_cast<int64_t>(value.payload.ulong32)); break;
    case Variant::TString: number = icu::Formattable(*value.payload.string); break;
    default: return 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    format_->format(number, out, status);
    return out.length();
}

int NumberFormatICU::FormatToBuffer(wchar_t* buffer, int capacity, const Variant& value, int minDigits) {
    String text;
    Format(text, value, minDigits);
    if (capacity < 0 || text.length() > capacity) return text.length();
    UErrorCode status = U_ZERO_ERROR;
    return text.extract(reinterpret_cast<UChar*>(buffer), capacity, status);
}

double NumberFormatICU::Parse(const String& text, int* position) {
    icu::Formattable number;
    icu::ParsePosition parsed(0);
    format_->parse(text, number, parsed);
    if (position) *position = parsed.getIndex();
    switch (number.getType()) {
    case icu::Formattable::kDouble: return number.getDouble();
    case icu::Formattable::kLong: return number.getLong();
    case icu::Formattable::kInt64: return static_cast<double>(number.getInt64());
    default: return 0.0;
    }
}

void NumberFormatICU::SetMaximumFractionDigits(int digits) { format_->setMaximumFractionDigits(digits); }

// ---------------------------------------------------------------------------
// Factories.

NumberFormat* CreateNumberFormat(int kind) {
    switch (kind) {
    case Locale: return new (std::nothrow) NumberFormatWin(&LcidControl::Instance());
    case Hex: return new (std::nothrow) NumberFormatHEX(16);
    default: return new (std::nothrow) NumberFormatHEX(10);
    }
}

NumberFormat* CreateNumberFormatICU(const String& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU's own operator new answers null when memory runs out.
    std::unique_ptr<icu::DecimalFormat> format(new icu::DecimalFormat(pattern, status));
    if (!format) return nullptr;
    // If this allocation fails, no initialization is done, so format still owns the DecimalFormat
    // and frees it on return.
    return new (std::nothrow) NumberFormatICU(std::move(format));
}

}  // namespace Processor
