// What the native build puts in place of the Windows-only parts that the
// readers link against.
#include "core/base/error.h"

namespace Common {

// The shared no-error value; the Windows build keeps it with the
// start-up's globals.
Error NoError;

// No system message texts natively.
void SystemErrorText(Processor::String& out, uint32_t) { out.remove(); }

}  // namespace Common
