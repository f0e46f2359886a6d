// The process-wide cycle collector: its worker thread, its clients and the
// graph operations through which counted objects and tracked references
// reach it.
//
// The first client registration creates the collector and the last one's
// departure stops it.  Graph operations fall back to plain behaviour when
// there is no collector: destroy requests are granted and memory is freed at
// once.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/objects/gc_graph.h"
#include "core/objects/object.h"
#include "core/sync/sync.h"
#include "core/sync/thread.h"

namespace Processor {
namespace GC {

class Collector : public RefObjectPublic {
public:
    static constexpr uint32_t WakeIntervalMs = 1000;
    static constexpr int32_t WakeAfterRequests = 42;

    Collector();
    ~Collector() override;

    // Drops the graph operations' pointer before the collector goes, so no
    // operation can take it while it is being destroyed.
    void OnFinalRelease() override;

    Graph& TheGraph() { return graph_; }
    bool Running() const { return running_.load(); }
    uint32_t WorkerId();

    void StartThread();
    void StopThread();
    // Returns after the worker finished a pass that found no more work.
    void WaitForCollection();
    // A collection pass that finishes before this returns: waits for the
    // worker, or runs the steps inline on the worker itself, or on the
    // caller when no worker runs its loop.
    void Flush();
    // One graph-changing request: the 42nd since the last wake-up wakes the
    // worker early.
    void CountDown();

    // Under the lock of the collector pointers only.
    Revivals& LookupRevivals() { return revivals_; }

private:
    static uint32_t Run(void* self);
    void Work();
    void ReleaseFlushWaiters();
    // Both with the lock held, which they leave and enter between passes.
    void CollectUntilIdle();
    void FinishOnCaller();

    Graph graph_;
    std::atomic<bool> running_{false};
    bool onCallers_ = false;  // no worker runs its loop: collections run on the callers' threads
    int32_t waiters_ = 0;
    Processor::Thread* worker_ = nullptr;
    Common::Event wake_{false, false};
    Common::Semaphore flushed_{0};
    Common::CriticalSection lock_;
    std::atomic<int32_t> countdown_{WakeAfterRequests};
    Revivals revivals_;  // guarded by the lock of the collector pointers
};

// Client and lifetime operations.
void Initialize();
int32_t RegisterClient();
void AllowThreadStart();
void UnregisterClient(int32_t id);
// The exit step: unlinks the singletons, collects once more, unregisters the
// start-up client and stops the worker.  No collector is made afterwards.
void Shutdown();

// The collector that the graph operations use, with a reference; null when
// there is none.
RefPointer<Collector> CurrentCollector();

// Graph operations.
Node* CreateNode(std::atomic<int32_t>* count);
Edge* CreateEdge(Node* owner, Node* target, int kind, void* argument, EdgeCallback callback);
void DestroyEdge(Edge* edge);
// False when no collector is there to do it; the caller then changes or
// reads the field itself.
bool SetEdgeTarget(Edge* edge, Node* target, TrackedValue* data);
bool ReadEdge(Edge* edge, TrackedValue* out);
bool RequestDestroy(Node* node, int flag);
void FreeObjectMemory(void* block);
void Flush();

}  // namespace GC
}  // namespace Processor
