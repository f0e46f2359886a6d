// The platform test of the whole system: the Windows 9x family has the high
// bit of GetVersion() set.
#pragma once

#include "platform/win32.h"

namespace Windows {

inline bool IsWin9xVersion(DWORD version) { return (version & 0x80000000u) != 0; }
inline bool IsWin9x() { return IsWin9xVersion(GetVersion()); }

}  // namespace Windows
