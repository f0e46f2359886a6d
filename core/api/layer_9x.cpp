#include "core/api/layer_9x.h"

namespace Windows {

LayerNT* CreateLayerForVersion(DWORD version) {
    if (IsWin9xVersion(version)) return new Layer9x;
    return new LayerNT;
}

}  // namespace Windows
