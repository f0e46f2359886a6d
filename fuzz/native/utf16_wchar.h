// Forced into every source of a native build made with -fshort-wchar, where
// wchar_t is the UTF-16 unit that it is on Windows: the C library's wide
// functions count 4-byte units, so the few that the core calls are ours.
#pragma once

#include <cstddef>
#include <cwchar>

inline size_t utf16_wcslen(const wchar_t* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

inline wchar_t* utf16_wmemcpy(wchar_t* target, const wchar_t* source, size_t count) {
    for (size_t i = 0; i < count; ++i) target[i] = source[i];
    return target;
}

namespace std {
using ::utf16_wcslen;
using ::utf16_wmemcpy;
}  // namespace std

#define wcslen utf16_wcslen
#define wmemcpy utf16_wmemcpy
