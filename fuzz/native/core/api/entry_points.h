// The API layer's entry points as far as the natively built sources bind
// them: by name in a module, which natively is never there.
#pragma once

#include "platform/win32.h"

namespace Windows {

template <class Function>
void BindEntryPoint(Function& slot, HMODULE module, const char* name) {
    slot = module ? reinterpret_cast<Function>(GetProcAddress(module, name)) : nullptr;
}

}  // namespace Windows
