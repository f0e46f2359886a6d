// The structured-exception guard of the calls into shell code: a fault in a
// shell extension becomes that call's failure instead of ending the process.
#pragma once

#include "platform/win32.h"

// Runs call(context) and answers its result, or the code of a structured
// exception raised inside it.
HRESULT guarded_shell_call(HRESULT (*call)(void* context), void* context);

// The same for any callable answering an HRESULT.
template <class Call>
HRESULT guarded_shell_call(Call&& call) {
    return guarded_shell_call([](void* context) -> HRESULT { return (*static_cast<Call*>(context))(); },
                              static_cast<void*>(&call));
}
