// The core's process-wide objects, each in its stage of the start-up order
// (core/base/init_order.h).  Nothing refers to this file: every program that
// links the core links its object directly, so the stages always run.
#include "core/api/entry_points.h"
#include "core/api/layer.h"
#include "core/api/thread_interface_list.h"
#include "core/base/error.h"
#include "core/base/init_order.h"

namespace Windows {

namespace {

struct EntryPointLookup {
    EntryPointLookup() { LookupOptionalEntryPoints(EntryPoints); }
} entryPointLookup INIT_STAGE(InitOrder::EntryPoints);

struct LayerLifetime {
    LayerLifetime() { TheLayer = CreateLayer(); }
    ~LayerLifetime() {
        delete TheLayer;
        TheLayer = nullptr;
    }
} layerLifetime INIT_STAGE(InitOrder::Layer);

struct ThreadInterfaceListLifetime {
    ThreadInterfaceListLifetime() { TheThreadInterfaceList = new ThreadInterfaceList; }
    ~ThreadInterfaceListLifetime() {
        delete TheThreadInterfaceList;
        TheThreadInterfaceList = nullptr;
    }
} threadInterfaceListLifetime INIT_STAGE(InitOrder::ThreadInterfaceList);

}  // namespace

}  // namespace Windows

namespace Common {

// Zero-filled and constant-initialised; the stage only places the
// registration of its destructor.
Error NoError INIT_STAGE(InitOrder::NoError);

}  // namespace Common
