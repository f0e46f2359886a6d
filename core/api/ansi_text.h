// The text conversions of the 9x layer: wide text to the ANSI code page and
// back, and the helpers that its API families share.
//
// Every conversion here, and so every one of the layer and of the folders
// that convert through it, is in the layer's code page:
// Layer9xFunctions.codePage, which is GetACP but for a test that chooses
// another.  Only the console's text is not: it is in the console's own
// output code page.
#pragma once

#include <climits>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/win32.h"

namespace Windows {

// The path buffers of the ANSI functions.
constexpr DWORD kAnsiPathBytes = MAX_PATH;

// The code page's conversions as MultiByteToWideChar and WideCharToMultiByte
// answer them, with flags 0 and no default character: a null buffer, or a
// capacity of 0, asks for the size.
int AnsiToWide(const char* text, int bytes, wchar_t* buffer, int capacity);
int WideToAnsi(const wchar_t* text, int units, char* buffer, int size);

// The bytes that `units` characters of the code page may take, at most
// INT_MAX; 0 for 0 or less.
int AnsiRoom(long long units);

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

// Text that an ANSI function writes for a caller of the wide one, which
// gets it in units: the ANSI function writes into a buffer of its own with
// room for the caller's count of characters (AnsiRoom).  On a double-byte
// code page its bytes are more than its units, and a caller that checks an
// answer against the size it gave would refuse a text that fits.
class AnsiTextOut {
public:
    // Room for `units` characters of the code page; none for 0 or less.
    explicit AnsiTextOut(long long units);
    char* Buffer() const { return narrow_.get(); }
    int Room() const { return room_; }
    // A new, empty buffer of `bytes`.  Memory that runs out throws
    // std::bad_alloc.
    void MakeRoom(long long bytes);
    // Reads what the ANSI function wrote: the text up to its first NUL
    // within the room, all of it when there is none.
    void Widen();
    // The units of the text read, its terminator included.
    int Units() const { return static_cast<int>(wide_.size()); }
    // The units of the text before `at`; -1 for a place outside the room.
    int UnitsBefore(const char* at) const;
    // The text with its terminator into `buffer` of `capacity` units; false,
    // the buffer untouched, when it does not fit.
    bool CopyTo(wchar_t* buffer, long long capacity) const;
    // As much of the text as `buffer` of `capacity` units holds with a
    // terminator; answers the units copied before it.
    int CopyCut(wchar_t* buffer, long long capacity) const;

private:
    std::unique_ptr<char[]> narrow_;
    int room_ = 0;
    std::vector<wchar_t> wide_;
};

// Calls `write(buffer, room)` on the buffer of `text` until the text fits,
// then reads it.  `write` runs the ANSI function and answers the bytes that
// its text takes with the terminator: at most the room when it wrote the
// text whole, more when it needs that room, which the next call has; 0 when
// it failed, its last error as it left it.  False for a failure.
template <typename Write>
bool ReadWhole(AnsiTextOut& text, Write write) {
    for (;;) {
        const long long needed = write(text.Buffer(), text.Room());
        if (needed <= 0) return false;
        if (needed <= text.Room()) break;
        text.MakeRoom(needed);
    }
    text.Widen();
    return true;
}

// How often a size query's text is read again with twice the room, where
// the ANSI function's own size query answered too little (Wine's
// GetNumberFormatA does).
constexpr int kSizeQueryRegrowths = 4;

// The locale's texts and formats: the answer counts the units written with
// the terminator, a size query (a count of 0) answers the units needed, and
// a buffer too small gets nothing, with 0 and ERROR_INSUFFICIENT_BUFFER.
// `write(buffer, bytes)` answers as the ANSI function does, in bytes.  A
// size query reads the text whole, in the room that the ANSI function's
// size query answers, grown while the call finds it too small.
template <typename Write>
int CountedIntoWide(wchar_t* buffer, int count, Write write) {
    if (count < 0) return write(nullptr, count);
    AnsiTextOut text(count);
    int regrowths = 0;
    const bool read = ReadWhole(text, [&](char* narrow, int room) -> long long {
        const int answer = write(narrow, room);
        if (answer != 0 || count != 0 || room == 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return answer;
        return regrowths++ < kSizeQueryRegrowths ? 2LL * room : 0;
    });
    if (!read) return 0;
    if (count == 0 || text.CopyTo(buffer, count)) return text.Units();
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
}

// Paths and the environment: the answer is the length written without the
// terminator, or for a buffer too small, which stays untouched, the units
// needed with it.  `write(buffer, bytes)` answers as the ANSI function
// does, in bytes; `text` keeps the ANSI text for the caller.
template <typename Write>
DWORD LengthIntoWide(AnsiTextOut& text, wchar_t* buffer, DWORD count, Write write) {
    const bool read = ReadWhole(text, [&](char* narrow, int room) {
        const long long length = write(narrow, static_cast<DWORD>(room));
        return length != 0 && length < room ? length + 1 : length;
    });
    if (!read) return 0;
    return static_cast<DWORD>(text.CopyTo(buffer, count) ? text.Units() - 1 : text.Units());
}

template <typename Write>
DWORD LengthIntoWide(wchar_t* buffer, DWORD count, Write write) {
    AnsiTextOut text(count);
    return LengthIntoWide(text, buffer, count, write);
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
