// Security that a caller supplies for new entries or for set_security: a
// plain record of routines, implemented by the caller.  A null provider
// means the system's default security.
#pragma once

#include "platform/win32.h"

struct security_provider {
    // The attributes to apply, or null when they cannot be made.
    SECURITY_ATTRIBUTES* (*get_attributes)(security_provider* self);
    // 0 when the attributes may be used, else a Win32 error.
    DWORD (*check)(security_provider* self, SECURITY_ATTRIBUTES* attributes);
    void (*release)(security_provider* self, SECURITY_ATTRIBUTES* attributes);
};
