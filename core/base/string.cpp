/*
 * Builds String values from wide or 8-bit text and supplies the byte-wise conversions, owned heap
 * copies and unsigned 64-bit number conversions around it. The char constructor widens through
 * NewWideCopy, which allocates with ::operator new and copies through WidenBytes; a ScopedBuffer
 * holds that copy while setTo copies it into the string. The ScopedBuffer text constructor does
 * the reverse through NarrowBytes. ParseUInt64 settles the radix with HasHexSuffix before reading,
 * then converts each character with DigitValue.
 */
#include "core/base/string.h"

#include <cstring>
#include <cwchar>

namespace Processor {

String::String(const wchar_t* text) {
    if (text) setTo(AsUChar(text), static_cast<int32_t>(std::wcslen(text)));
}

String::String(const wchar_t* text, int32_t length) {
    if (text) setTo(AsUChar(text), length);
}

String::String(const char* text) {
    wchar_t* wide = nullptr;
    NewWideCopy(&wide, text);
    const ScopedBuffer holder = ScopedBuffer::Adopt(wide);
    if (wide) setTo(AsUChar(wide), static_cast<int32_t>(std::wcslen(wide)));
}

String::~String() = default;

bool String::operator==(const wchar_t* text) const {
    if (!text) return false;
    return static_cast<const icu::UnicodeString&>(*this) ==
           icu::UnicodeString(AsUChar(text), static_cast<int32_t>(std::wcslen(text)));
}

bool String::operator==(const char* literal) const {
    if (!literal) return false;
    return static_cast<const icu::UnicodeString&>(*this) == icu::UnicodeString(literal);
}

void WidenBytes(wchar_t* dst, int dstLen, const char* src, int srcLen) {
    if (dstLen <= 0) return;
    // Example: srcLen 5 and dstLen 4 copy 3 units and put the NUL at index 3; srcLen 0 writes only
    // the NUL.
    const int n = srcLen < dstLen - 1 ? srcLen : dstLen - 1;
    int i = 0;
    // The unsigned char cast stops bytes 0x80 to 0xFF from sign-extending, so byte 0xE9 becomes
    // unit 0x00E9.
    for (; i < n; ++i) dst[i] = static_cast<unsigned char>(src[i]);
    dst[i] = 0;
}

void NarrowBytes(char* dst, int dstLen, const wchar_t* src, int srcLen) {
    if (dstLen <= 0) return;
    const int n = srcLen < dstLen - 1 ? srcLen : dstLen - 1;
    int i = 0;
    // Only the low byte survives: unit 0x0141 becomes byte 0x41.
    for (; i < n; ++i) dst[i] = static_cast<char>(src[i] & 0xFF);
    dst[i] = 0;
}

void NewWideCopy(wchar_t** out, const char* text) {
    if (!text) {
        *out = nullptr;
        return;
    }
    // The extra unit is for the terminator, which WidenBytes writes at index units - 1 after all
    // strlen bytes.
    const int units = static_cast<int>(std::strlen(text)) + 1;
    *out = static_cast<wchar_t*>(::operator new(units * sizeof(wchar_t)));
    WidenBytes(*out, units, text, units - 1);
}

ScopedBuffer::ScopedBuffer(const wchar_t* text) : block_(nullptr) {
    if (!text) return;
    const int bytes = static_cast<int>(std::wcslen(text)) + 1;
    block_ = static_cast<char*>(::operator new(bytes));
    NarrowBytes(block_, bytes, text, bytes - 1);
}

wchar_t* UInt64ToDecimal(wchar_t* buffer, uint32_t low, uint32_t high) {
    uint64_t value = (static_cast<uint64_t>(high) << 32) | low;
    wchar_t* next = buffer;
    // Walks the powers of ten from 10^19, the largest below 2^64, down to 10, skipping zeros until
    // a nonzero digit has been written.
    for (uint64_t power = 10000000000000000000ull; power >= 10; power /= 10) {
        const uint64_t digit = value / power;
        value %= power;
        if (digit != 0 || next != buffer) *next++ = static_cast<wchar_t>(L'0' + digit);
    }
    *next = static_cast<wchar_t>(L'0' + value);
    // The ones digit is always written, so 0 gives "0"; for 305 the buffer holds '3','0','5',NUL
    // and the pointer to '5' is returned.
    next[1] = 0;
    return next;
}

namespace {

// The radix 10 callers also accept "123h"; decides that before the digits
// are read.
bool HasHexSuffix(const wchar_t* text) {
    size_t end = std::wcslen(text);
    while (end > 0 && text[end - 1] == L' ') --end;
    // end > 1 requires a character before the h, so "h" alone is not hexadecimal.
    return end > 1 && (text[end - 1] == L'H' || text[end - 1] == L'h');
}

int DigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    // Lowercase folds to uppercase, so 'a' and 'A' both give 10 and 'z' gives 35.
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    if (c >= L'A' && c <= L'Z') return c - L'A' + 10;
    return 36;  // not a digit in any radix
}

}  // namespace

bool ParseUInt64(uint64_t* out, const wchar_t* text, int radix) {
    const bool extendedForms = radix == 10;
    // A trailing h switches the whole parse to base 16 before any digit is read, so "1Fh" gives
    // 31.
    uint64_t base = extendedForms && HasHexSuffix(text) ? 16 : static_cast<uint64_t>(radix);
    const wchar_t* p = text;
    while (*p == L' ') ++p;
    uint64_t value = 0;
    int digits = 0;  // since the last "x"
    bool seenX = false, seenH = false, ended = false;
    for (*out = 0; *p; ++p) {
        const wchar_t c = *p;
        // A blank after the first non-blank ends the number; any later non-blank fails on the next
        // check, so only trailing blanks pass.
        if (c == L' ') {
            ended = true;
            continue;
        }
        if (ended || seenH || c < L'0') return false;
        if (extendedForms && (c == L'H' || c == L'h')) {
            if (seenX) return false;
            seenH = true;
            continue;
        }
        if (extendedForms && (c == L'X' || c == L'x')) {
            // The x must follow digits that left value 0, as in "0x"; "1x" and "x1" fail, and
            // digits restarts so "0x" alone fails at the end.
            if (value != 0 || digits == 0 || seenX) return false;
            seenX = true;
            base = 16;
            digits = 0;
            continue;
        }
        const uint64_t digit = static_cast<uint64_t>(DigitValue(c));
        if (digit >= base) return false;
        // Checked before multiplying: in base 10, value 1844674407370955161 accepts digit 5 but
        // rejects 6.
        if (value > (UINT64_MAX - digit) / base) return false;
        value = value * base + digit;
        *out = value;
        ++digits;
    }
    // Empty or blank-only text fails.
    return digits > 0;
}

}  // namespace Processor
