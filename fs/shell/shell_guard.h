// The structured-exception guard of the calls into shell code: a fault in a
// shell extension becomes that call's failure instead of ending the process.
#pragma once

#include <type_traits>

#include "platform/win32.h"

// Runs call(context) and answers its result, or the code of a structured
// exception raised inside it (E_UNEXPECTED for a code that is no failure).
HRESULT guarded_shell_call(HRESULT (*call)(void* context), void* context);

// The same for any callable answering an HRESULT.
template <class Call>
HRESULT guarded_shell_call(Call&& call) {
    using callable = std::remove_reference_t<Call>;
    return guarded_shell_call([](void* context) -> HRESULT { return (*static_cast<callable*>(context))(); },
                              static_cast<void*>(&call));
}
