// The system's text type and the byte-wise conversions around it.
//
// Two rules hold everywhere: 8-bit text that the system widens becomes one
// UTF-16 unit per byte of the same value (Latin-1), and UTF-16 text made
// 8-bit keeps the low byte of each unit.  No code page is involved in either
// direction; only the system's own 8-bit literals go through ICU's default
// converter (operator== with a char literal).
#pragma once

#include <cstdint>
#include <new>

#include <unicode/unistr.h>

namespace Processor {

// The native build of the readers (4-byte wchar_t) passes no wide text
// through these conversions.
#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(UChar), "wchar_t and UChar are both UTF-16 units");
#endif

// ICU's UChar and Windows' wchar_t are the same UTF-16 units under two names.
inline const wchar_t* AsWide(const UChar* units) { return reinterpret_cast<const wchar_t*>(units); }
inline wchar_t* AsWide(UChar* units) { return reinterpret_cast<wchar_t*>(units); }
inline const UChar* AsUChar(const wchar_t* units) { return reinterpret_cast<const UChar*>(units); }

// A UnicodeString with a type of its own; it adds no data.
class String : public icu::UnicodeString {
public:
    String() = default;
    String(const String&) = default;
    String(String&&) = default;
    String& operator=(const String&) = default;
    String& operator=(String&&) = default;
    String(const icu::UnicodeString& text) : icu::UnicodeString(text) {}

    // A NUL-terminated UTF-16 text; null gives the empty string.
    String(const wchar_t* text);
    String(const wchar_t* text, int32_t length);
    // Every byte up to the first NUL becomes one unit of the same value;
    // null gives the empty string.
    String(const char* text);
    ~String() override;

    using icu::UnicodeString::operator==;
    // Unit-for-unit equality with a NUL-terminated UTF-16 text.
    bool operator==(const wchar_t* text) const;
    // The literal is converted by ICU's default converter first.
    bool operator==(const char* literal) const;
};

// Copies min(srcLen, dstLen - 1) bytes, each zero-extended to one unit, and
// always terminates; nothing at all when dstLen <= 0.
void WidenBytes(wchar_t* dst, int dstLen, const char* src, int srcLen);
// The same the other way, keeping the low byte of each unit.
void NarrowBytes(char* dst, int dstLen, const wchar_t* src, int srcLen);
// *out receives a new widened copy of the text, allocated with the global
// ::operator new (the caller frees it with ::operator delete); a null text
// gives null.
void NewWideCopy(wchar_t** out, const char* text);

// Owns one heap block from the global ::operator new (or null) and frees it
// with ::operator delete on scope exit.
class ScopedBuffer {
public:
    explicit ScopedBuffer(void* block = nullptr) : block_(static_cast<char*>(block)) {}
    // A wide block is owned too, not copied: without this the copying form
    // below would be the better match for it.
    explicit ScopedBuffer(wchar_t* block) : ScopedBuffer(static_cast<void*>(block)) {}
    // An 8-bit copy of the NUL-terminated UTF-16 text (low bytes); null stays null.
    explicit ScopedBuffer(const wchar_t* text);
    ~ScopedBuffer() { ::operator delete(block_); }
    ScopedBuffer(const ScopedBuffer&) = delete;
    ScopedBuffer& operator=(const ScopedBuffer&) = delete;

    char* Narrow() const { return block_; }
    wchar_t* Wide() const { return reinterpret_cast<wchar_t*>(block_); }

private:
    char* block_;
};

// Decimal digits of the unsigned 64-bit value high:low without leading zeros,
// then a NUL, into a buffer of at least 21 units; answers the last digit.
wchar_t* UInt64ToDecimal(wchar_t* buffer, uint32_t low, uint32_t high);

// Parses an unsigned 64-bit number.  With radix 10 the "0x" prefix and the
// "h" suffix switch to hexadecimal; other radixes take digits only.
bool ParseUInt64(uint64_t* out, const wchar_t* text, int radix);

}  // namespace Processor
