#include "core/api/ansi_text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "core/api/layer_9x_calls.h"

namespace Windows {

namespace {

// The most bytes that one character of `codePage` takes.
int MaxCharBytes(UINT codePage) {
    CPINFO info;
    return GetCPInfo(codePage, &info) ? static_cast<int>(info.MaxCharSize) : 2;
}

}  // namespace

int AnsiToWide(const char* text, int bytes, wchar_t* buffer, int capacity) {
    return MultiByteToWideChar(Layer9xFunctions.codePage(), 0, text, bytes, buffer, capacity);
}

int WideToAnsi(const wchar_t* text, int units, char* buffer, int size) {
    return WideCharToMultiByte(Layer9xFunctions.codePage(), 0, text, units, buffer, size, nullptr, nullptr);
}

int AnsiRoom(long long units) {
    if (units <= 0) return 0;
    return static_cast<int>(std::min<long long>(units * MaxCharBytes(Layer9xFunctions.codePage()), INT_MAX));
}

std::unique_ptr<char[]> NewNarrowBuffer(long long bytes) {
    const int size = ClampToInt(bytes);
    return std::unique_ptr<char[]>(size ? new char[size]() : nullptr);
}

std::unique_ptr<char[]> NarrowCopyUnlessId(const wchar_t* text) {
    if (IS_INTRESOURCE(text)) return nullptr;
    return NarrowCopy(text);
}

const char* TextOrId(const wchar_t* text, const std::unique_ptr<char[]>& copy) {
    return IS_INTRESOURCE(text) ? reinterpret_cast<const char*>(text) : copy.get();
}

std::unique_ptr<char[]> NarrowCopy(const wchar_t* text) {
    if (!text) return nullptr;
    const size_t units = std::wcslen(text);
    if (units > (INT_MAX - 1) / 3) throw std::bad_alloc();
    const int bytes = static_cast<int>(3 * units + 1);
    std::unique_ptr<char[]> copy(new char[bytes]());
    WideToAnsi(text, static_cast<int>(units + 1), copy.get(), bytes);
    return copy;
}

int NarrowInto(const wchar_t* text, int units, char* buffer, int size) {
    if (!text || !buffer || units <= 0 || size <= 0) return 0;
    const size_t length = LengthWithin(text, static_cast<size_t>(units));
    const int count = length < static_cast<size_t>(units) ? static_cast<int>(length + 1) : units;
    return WideToAnsi(text, count, buffer, size);
}

int WidenInto(const char* text, int bytes, wchar_t* buffer, int capacity) {
    if (!text || !buffer || bytes <= 0 || capacity <= 0) return 0;
    const size_t length = LengthWithin(text, static_cast<size_t>(bytes));
    const int count = length < static_cast<size_t>(bytes) ? static_cast<int>(length + 1) : bytes;
    return AnsiToWide(text, count, buffer, capacity);
}

std::unique_ptr<wchar_t[]> WidenCopy(const char* text) {
    if (!text) return nullptr;
    const size_t length = std::strlen(text);
    if (length >= INT_MAX) throw std::bad_alloc();
    const int units = static_cast<int>(length + 1);
    std::unique_ptr<wchar_t[]> copy(new wchar_t[units]());
    AnsiToWide(text, units, copy.get(), units);
    return copy;
}

bool IsExactAnsiForm(const wchar_t* wide, int units, const char* ansi, int bytes) {
    if (units <= 0 || bytes <= 0) return units <= 0 && bytes <= 0;
    if (AnsiToWide(ansi, bytes, nullptr, 0) != units) return false;
    std::vector<wchar_t> back(static_cast<size_t>(units));
    AnsiToWide(ansi, bytes, back.data(), units);
    return std::wmemcmp(back.data(), wide, static_cast<size_t>(units)) == 0;
}

bool NarrowNameCopy(const wchar_t* name, std::unique_ptr<char[]>& out) {
    out = NarrowCopy(name);
    if (!name) return true;
    if (IsExactAnsiForm(name, static_cast<int>(std::wcslen(name)), out.get(),
                        static_cast<int>(std::strlen(out.get()))))
        return true;
    out.reset();
    return false;
}

AnsiTextOut::AnsiTextOut(long long units) {
    if (units > 0) MakeRoom(AnsiRoom(units));
}

void AnsiTextOut::MakeRoom(long long bytes) {
    if (bytes > INT_MAX) throw std::bad_alloc();
    narrow_ = NewNarrowBuffer(bytes);
    room_ = ClampToInt(bytes);
}

void AnsiTextOut::Widen() {
    const size_t length = LengthWithin(narrow_.get(), static_cast<size_t>(room_));
    const int bytes = static_cast<int>(length);
    const int units = bytes ? AnsiToWide(narrow_.get(), bytes, nullptr, 0) : 0;
    wide_.assign(static_cast<size_t>(units) + 1, L'\0');
    if (units) AnsiToWide(narrow_.get(), bytes, wide_.data(), units);
}

int AnsiTextOut::UnitsBefore(const char* at) const {
    const char* start = narrow_.get();
    if (!start || at < start || at >= start + room_) return -1;
    const int bytes = static_cast<int>(at - start);
    return bytes ? AnsiToWide(start, bytes, nullptr, 0) : 0;
}

bool AnsiTextOut::CopyTo(wchar_t* buffer, long long capacity) const {
    if (!buffer || capacity < Units()) return false;
    std::wmemcpy(buffer, wide_.data(), wide_.size());
    return true;
}

int AnsiTextOut::CopyCut(wchar_t* buffer, long long capacity) const {
    if (!buffer || capacity <= 0 || wide_.empty()) return 0;
    const int units = static_cast<int>(std::min<long long>(capacity, Units()) - 1);
    std::wmemcpy(buffer, wide_.data(), static_cast<size_t>(units));
    buffer[units] = 0;
    return units;
}

}  // namespace Windows
