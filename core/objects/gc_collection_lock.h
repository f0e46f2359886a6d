// The graph's collection lock, shared by the mutator operations that reach
// the graph's lists (gc_graph.cpp) and the worker's steps (gc_collect.cpp).
#pragma once

#include "core/objects/gc_graph.h"

namespace Processor {
namespace GC {

class Graph::CollectionLock : public SectionHold {
public:
    explicit CollectionLock(Graph& graph) : SectionHold(graph.collectionLock_) {}
};

}  // namespace GC
}  // namespace Processor
