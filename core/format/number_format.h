// Numbers to text and back: the interface of the core's number formats and
// their factories.
//
// Three implementations: fixed-radix integers (upper-case hexadecimal or
// plain decimal, no separators), the user's locale through the system's
// number formatting, and an ICU decimal pattern.  Formats report failure by
// their results (0 and empty text), never by throwing.
#pragma once

#include <cstdint>
#include <memory>

#include <unicode/decimfmt.h>

#include "core/base/string.h"

namespace Processor {

class Variant;

class NumberFormat {
public:
    // Replaces out with the text of value, at least minDigits units where
    // the format pads; answers the length written, 0 when nothing was.
    virtual int Format(String& out, const Variant& value, int minDigits) = 0;
    // The value read from the start of text; *position (when given) receives
    // how many units were used.
    virtual double Parse(const String& text, int* position) = 0;
    // -1: the locale's own number of fraction digits.
    virtual void SetMaximumFractionDigits(int digits) = 0;
    virtual ~NumberFormat() = default;
};

enum NumberFormatKind : int { Locale = 0, Hex = 1, Simple = 2 };

// Integers only, in radix 16 or 10; a negative value is written as its
// unsigned two's complement of its own width.
class NumberFormatHEX : public NumberFormat {
public:
    static constexpr int FormatCapacity = 33;

    explicit NumberFormatHEX(int radix) : radix_(radix) {}

    int Format(String& out, const Variant& value, int minDigits) override;
    double Parse(const String& text, int* position) override;
    void SetMaximumFractionDigits(int) override {}
    // The text into buffer (no NUL); answers its length.  A text longer than
    // capacity is not written: the answer above capacity is the room needed.
    virtual int FormatToBuffer(wchar_t* buffer, int capacity, const Variant& value, int minDigits);

private:
    int radix_;
};

// An ICU DecimalFormat built from a pattern.  The 64-bit integers are written
// in plain decimal digits, which keeps all of them (a negative TLong64 with
// its sign).
class NumberFormatICU : public NumberFormat {
public:
    explicit NumberFormatICU(std::unique_ptr<icu::DecimalFormat> format) : format_(std::move(format)) {}

    int Format(String& out, const Variant& value, int minDigits) override;
    double Parse(const String& text, int* position) override;
    void SetMaximumFractionDigits(int digits) override;
    // As NumberFormatHEX's: an answer above capacity is the room needed.
    virtual int FormatToBuffer(wchar_t* buffer, int capacity, const Variant& value, int minDigits);

private:
    std::unique_ptr<icu::DecimalFormat> format_;
};

// The integer word of a TLong, TULong (zero-extended), TLong64 or TULong64
// value; false for any other tag.
bool IntegerWord(const Variant& value, uint64_t* word);

// A TLong64 or TULong64 in plain decimal digits, a negative TLong64 with its
// sign; at least minDigits units, the zeros behind the sign.  Answers the
// length of out.
int SignedDecimal64(String& out, const Variant& value, int minDigits);

// Locale for kind 0, hexadecimal for 1, decimal for any other; null when
// memory runs out.  The caller owns the format.
NumberFormat* CreateNumberFormat(int kind);
// A pattern that ICU rejects still gives a format object.
NumberFormat* CreateNumberFormatICU(const String& pattern);

}  // namespace Processor
