// The text form of a security identifier.
#pragma once

#include "platform/win32.h"

namespace Windows {

// Writes the SID's text (S-1-...) into `out`, which holds at least
// SidTextCapacity characters; false with ERROR_INVALID_PARAMETER for a null
// buffer, a null SID or an invalid SID.
constexpr int SidTextCapacity = 184;
bool SidToString(wchar_t* out, PSID sid);

}  // namespace Windows
