// The text conversions of the 9x layer: wide text to the ANSI code page and
// back, and the helpers that its API families share.
#pragma once

#include <climits>
#include <cstddef>
#include <memory>

#include "platform/win32.h"

namespace Windows {

// The path buffers of the ANSI functions.
constexpr DWORD kAnsiPathBytes = MAX_PATH;

// A new 8-bit copy of `text` in the ANSI code page, with room for three
// bytes per unit; null for null.
std::unique_ptr<char[]> NarrowCopy(const wchar_t* text);
// Converts the units of `text` up to and including its first NUL among the
// first `units`, all of them when there is none, into `buffer` of `size`
// bytes; answers the bytes written (0 on failure).
int NarrowInto(const wchar_t* text, int units, char* buffer, int size);
// Converts the bytes of `text` up to and including its first NUL among the
// first `bytes`, all of them when there is none, into `buffer` of
// `capacity` units; answers the units written (0 on failure).
int WidenInto(const char* text, int bytes, wchar_t* buffer, int capacity);
// A new wide copy of an 8-bit string, terminator included; null for null.
std::unique_ptr<wchar_t[]> WidenCopy(const char* text);

// Whether `bytes` of ANSI text convert back to exactly the `units` of wide
// text they were made from.  A character that the code page lacks becomes
// the default character or a best-fit look-alike ('.', '\' or '/' for the
// full-width forms), and the text then names something else.  Memory that
// runs out throws std::bad_alloc.
bool IsExactAnsiForm(const wchar_t* wide, int units, const char* ansi, int bytes);
// The name of a file, key or program: false, leaving `out` null, when the
// name's ANSI form is not the same name.  A null name stays null and is
// accepted.
bool NarrowNameCopy(const wchar_t* name, std::unique_ptr<char[]>& out);

template <typename Char>
size_t LengthWithin(const Char* text, size_t limit) {
    size_t length = 0;
    while (length < limit && text[length] != 0) ++length;
    return length;
}

// The units of a list of strings closed by an empty string (a filter, a
// multi-selection), closing terminator included, at most `limit`.
template <typename Char>
size_t ListLengthWithin(const Char* list, size_t limit) {
    size_t at = 0;
    while (at < limit) {
        if (list[at] == 0) return at + 1;
        at += LengthWithin(list + at, limit - at) + 1;
    }
    return limit;
}

inline int ClampToInt(long long count) {
    return count <= 0 ? 0 : count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

std::unique_ptr<char[]> NewNarrowBuffer(long long bytes);

// Text out through an ANSI call: the ANSI function writes into a temporary
// buffer of `count` bytes, whose text is then widened into the caller's
// buffer of `count` units.  A failure (a zero result) or a size query
// converts nothing.  By design the result is the ANSI function's own, a
// count of bytes: on a double-byte code page it exceeds the characters
// written, and a text of `count` characters may not fit in `count` bytes.
template <typename Call>
auto CallIntoWide(wchar_t* buffer, long long count, Call call) {
    const int capacity = ClampToInt(count);
    std::unique_ptr<char[]> narrow = NewNarrowBuffer(capacity);
    const auto result = call(narrow.get());
    if (result != 0 && capacity != 0 && buffer) WidenInto(narrow.get(), capacity, buffer, capacity);
    return result;
}

// A text argument that may be an integer resource id or atom instead.
std::unique_ptr<char[]> NarrowCopyUnlessId(const wchar_t* text);
const char* TextOrId(const wchar_t* text, const std::unique_ptr<char[]>& copy);

// A name of a file, key or program for the ANSI functions; `exact` is
// false when the name does not survive the conversion.
struct AnsiName {
    explicit AnsiName(const wchar_t* name) : exact(NarrowNameCopy(name, copy)) {}
    const char* get() const { return copy.get(); }
    std::unique_ptr<char[]> copy;
    bool exact;
};

template <typename Result>
Result RefuseName(Result failure) {
    SetLastError(ERROR_INVALID_NAME);
    return failure;
}

}  // namespace Windows
