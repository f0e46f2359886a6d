#include "core/api/layer_9x.h"

#include "core/api/layer_9x_calls.h"
#include "core/base/init_order.h"

namespace Windows {

// Filled before the layer exists: start-up formats through it.
Layer9xCalls Layer9xFunctions INIT_STAGE(InitOrder::EntryPoints) = {
    GetACP,       GetConsoleOutputCP, GetComputerNameA, GetNumberFormatA, GetOpenFileNameA, GetSaveFileNameA,
    GetUserNameA, Shell_NotifyIconA,  RegEnumValueA,    RegQueryValueExA, WriteConsoleA};

LayerNT* CreateLayerForVersion(DWORD version) {
    if (IsWin9xVersion(version)) return new Layer9x;
    return new LayerNT;
}

}  // namespace Windows
