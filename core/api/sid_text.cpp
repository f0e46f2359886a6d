/*
 * Formats a security identifier as text by writing, in turn, the fixed "S-1-" prefix, the
 * identifier authority and each sub-authority into the caller's buffer.
 */
#include "core/api/sid_text.h"

namespace Windows {

bool SidToString(wchar_t* out, PSID sid) {
    if (!out || !sid || !IsValidSid(sid)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // wsprintfW returns the count of characters written, so `next` always points at the terminator
    // that the following write overwrites.
    wchar_t* next = out + wsprintfW(out, L"S-%lu-", 1ul);
    const BYTE* authority = GetSidIdentifierAuthority(sid)->Value;
    if (authority[0] != 0 || authority[1] != 0) {
        next += wsprintfW(next, L"0x%02hx%02hx%02hx%02hx%02hx%02hx", authority[0], authority[1], authority[2],
                          authority[3], authority[4], authority[5]);
    } else {
        // With the top two bytes zero, the low four bytes are read big-endian as a decimal number;
        // for example, bytes 0,0,0,0,0,5 give "5" and so "S-1-5".
        const unsigned long value = (static_cast<unsigned long>(authority[2]) << 24) |
                                    (static_cast<unsigned long>(authority[3]) << 16) |
                                    (static_cast<unsigned long>(authority[4]) << 8) | authority[5];
        next += wsprintfW(next, L"%lu", value);
    }
    const UCHAR subAuthorities = *GetSidSubAuthorityCount(sid);
    for (UCHAR i = 0; i < subAuthorities; ++i)
        next += wsprintfW(next, L"-%lu", static_cast<unsigned long>(*GetSidSubAuthority(sid, i)));
    return true;
}

}  // namespace Windows
