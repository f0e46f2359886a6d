#include "core/objects/collector.h"

#include <memory>
#include <set>
#include <utility>

#include "core/base/init_order.h"
#include "core/objects/singleton.h"
#include "core/sync/mutex.h"

namespace Processor {
namespace GC {
namespace {

struct ClientRegistry {
    int32_t issued = 0;
    std::set<int32_t> live;
};

// All zero before static initialisation: the locks are usable unlocked and
// the collector pointers are null, so the graph operations take their
// fallbacks until the first client registers.
std::atomic<int32_t> startupClient{0};
Common::RecursiveMutex clientLock;
// Made on first use and never destroyed: the exit step that uses it runs
// after static destructors that could otherwise have freed it.
ClientRegistry* clients = nullptr;
bool threadStartAllowed = false;
bool threadStartPending = false;
std::atomic<bool> shutDown{false};

// The owning pointer holds the creation reference; the graph pointer holds
// none and is cleared by the collector's final release.  Both are read and
// changed under this lock, which also orders the revival of a collector
// whose count just reached 0 against its final release.
Common::RecursiveMutex pointerLock;
Collector* owningCollector = nullptr;
Collector* graphCollector = nullptr;

RefPointer<Collector> Acquire(Collector* const& pointer) {
    Common::MutexGuard guard(&pointerLock);
    Collector* collector = pointer;
    if (!collector) return {};
    collector->LookupRevivals().AddRef(*collector);
    return RefPointer<Collector>::Adopt(collector);
}

void SetPointers(Collector* owning, Collector* graph) {
    Common::MutexGuard guard(&pointerLock);
    owningCollector = owning;
    if (graph) graphCollector = graph;
}

Collector* CreateCollector() {
    Collector* collector = new Collector;
    if (!collector) ThrowNullReference();
    return collector;
}

// Clears the owning pointer and stops the collector that it held, whose
// creation reference `owned` took over.
void StopOwned(RefPointer<Collector> owned) {
    SetPointers(nullptr, nullptr);
    // Through the reference held here: the owning pointer is already gone.
    owned->Flush();
    owned->StopThread();
}

// The first client's collector, with its worker started or its start
// pending; a failure leaves no collector behind.
void MakeCollector() {
    Collector* collector = CreateCollector();
    SetPointers(collector, collector);
    if (!threadStartAllowed) {
        threadStartPending = true;
        return;
    }
    try {
        collector->StartThread();
    } catch (...) {
        StopOwned(RefPointer<Collector>::Adopt(collector));
        throw;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The collector object.

Collector::Collector() = default;

Collector::~Collector() {
    SectionHold hold(lock_);
    delete worker_;
}

void Collector::OnFinalRelease() {
    {
        Common::MutexGuard guard(&pointerLock);
        if (!revivals_.FinalReleaseIsLast() || Count() != 0) return;
        if (graphCollector == this) graphCollector = nullptr;
    }
    if (RequestDestroy(this, 0)) delete this;
}

uint32_t Collector::WorkerId() {
    SectionHold hold(lock_);
    return worker_ ? worker_->GetId() : 0;
}

void Collector::ReleaseFlushWaiters() {
    if (waiters_ > 0) flushed_.Release(waiters_);
    waiters_ = 0;
}

// A worker that cannot start, or whose thread does not enter its loop,
// leaves the collector stopped: its collections run on the threads that
// flush it and its final one on the thread that stops it.  So does an
// allocation that fails on the way.
void Collector::StartThread() {
    // Both deleted once the lock is left: each joins a thread that may still
    // need it to end.
    std::unique_ptr<Processor::Thread> older;
    std::unique_ptr<Processor::Thread> worker;
    RefPointer<Collector> workerReference(this);  // handed to Run, which drops it
    SectionHold hold(lock_);
    if (running_.load()) return;
    onCallers_ = true;
    worker.reset(CreateThreadImpl(false));
    wake_.Reset();
    ReleaseFlushWaiters();
    older.reset(std::exchange(worker_, nullptr));
    if (!worker->Start(&Collector::Run, workerReference.Get())) return;
    workerReference.Detach();
    worker_ = worker.release();
    worker_->SetPriority(Common::PriorityBelowNormal);
    running_.store(true);
    onCallers_ = false;
}

// The worker object leaves the collector before the join, so that no
// concurrent WaitForCollection can delete it under the join.
void Collector::StopThread() {
    Processor::Thread* joined = nullptr;
    {
        SectionHold hold(lock_);
        if (running_.load()) {
            running_.store(false);
            wake_.Set();
        }
        if (worker_ && worker_->GetId() != CurrentThreadId()) std::swap(joined, worker_);
        if (onCallers_) {
            FinishOnCaller();
            onCallers_ = false;
        }
    }
    if (joined) joined->Join();
    delete joined;
}

void Collector::WaitForCollection() {
    Processor::Thread* stopped = nullptr;
    {
        SectionHold hold(lock_);
        if (!running_.load()) return;
        ++waiters_;
        wake_.Set();
        lock_.Leave();
        {
            Common::CriticalSectionUnlockGuard relock(&lock_);
            flushed_.Wait();
        }
        if (!running_.load()) std::swap(stopped, worker_);
    }
    delete stopped;  // joins the worker, which needs the lock to end
}

void Collector::Flush() {
    lock_.Enter();
    const bool running = running_.load();
    const bool onWorker = running && worker_ && worker_->GetId() == CurrentThreadId();
    if (onWorker) {
        while (graph_.Step()) {
        }
    } else if (onCallers_) {
        CollectUntilIdle();
    }
    lock_.Leave();
    if (running && !onWorker) WaitForCollection();
}

// With the lock held; left and entered again between passes.
void Collector::CollectUntilIdle() {
    do {
        while (graph_.Step()) {
        }
        lock_.Leave();
        lock_.Enter();
    } while (graph_.HasWork());
}

void Collector::FinishOnCaller() {
    do {
        graph_.Finish();
        lock_.Leave();
        lock_.Enter();
    } while (graph_.HasWork());
}

void Collector::CountDown() {
    if (countdown_.fetch_sub(1) == 1) wake_.Set();
}

uint32_t Collector::Run(void* self) {
    RefPointer<Collector> collector = RefPointer<Collector>::Adopt(static_cast<Collector*>(self));
    collector->Work();
    return 0;
}

void Collector::Work() {
    lock_.Enter();
    do {
        CollectUntilIdle();
        ReleaseFlushWaiters();
        lock_.Leave();
        wake_.Wait(WakeIntervalMs);
        countdown_.store(WakeAfterRequests);
        lock_.Enter();
    } while (running_.load());
    // Stopping: the final collection, then every flush waiter goes.
    FinishOnCaller();
    ReleaseFlushWaiters();
    lock_.Leave();
}

// ---------------------------------------------------------------------------
// Clients.

// Checked before locking too: objects allocated by destructors that run
// while an exit step holds the client lock must not wait for it.
void Initialize() {
    if (startupClient.load() != 0 || shutDown.load()) return;
    Common::MutexGuard guard(&clientLock);
    if (startupClient.load() == 0 && !shutDown.load()) startupClient.store(RegisterClient());
}

// A failure leaves the registry as it was: no id issued, no collector.
int32_t RegisterClient() {
    Common::MutexGuard guard(&clientLock);
    if (!clients) clients = new ClientRegistry;
    const int32_t id = clients->issued + 1;
    const bool first = clients->live.empty();
    clients->live.insert(id);
    if (first) {
        // The collector's own allocations must not register again.
        const int32_t startup = startupClient.load();
        if (startup == 0) startupClient.store(1);
        try {
            MakeCollector();
        } catch (...) {
            startupClient.store(startup);
            clients->live.erase(id);
            throw;
        }
    }
    clients->issued = id;
    return id;
}

void AllowThreadStart() {
    threadStartAllowed = true;
    Common::MutexGuard guard(&clientLock);
    if (!threadStartPending) return;
    threadStartPending = false;
    if (RefPointer<Collector> collector = Acquire(owningCollector)) collector->StartThread();
}

void UnregisterClient(int32_t id) {
    Common::MutexGuard guard(&clientLock);
    if (!clients || clients->live.erase(id) == 0 || !clients->live.empty()) return;
    RefPointer<Collector> collector = Acquire(owningCollector);
    if (collector) StopOwned(RefPointer<Collector>::Adopt(collector.Get()));
}

void Shutdown() {
    shutDown.store(true);
    const int32_t client = startupClient.load();
    if (client == 0) return;
    SingletonRegistry::ShutdownAll();
    Flush();
    UnregisterClient(client);
    startupClient.store(0);
}

// ---------------------------------------------------------------------------
// Graph operations.

RefPointer<Collector> CurrentCollector() { return Acquire(graphCollector); }

Node* CreateNode(std::atomic<int32_t>* count) {
    RefPointer<Collector> collector = Acquire(owningCollector);
    return collector ? collector->TheGraph().CreateNode(count) : nullptr;
}

Edge* CreateEdge(Node* owner, Node* target, int kind, void* argument, EdgeCallback callback) {
    RefPointer<Collector> collector = Acquire(owningCollector);
    return collector ? collector->TheGraph().CreateEdge(owner, target, kind, argument, callback) : nullptr;
}

void DestroyEdge(Edge* edge) {
    if (RefPointer<Collector> collector = Acquire(graphCollector)) collector->TheGraph().DestroyEdge(edge);
}

bool SetEdgeTarget(Edge* edge, Node* target, TrackedValue* data) {
    RefPointer<Collector> collector = Acquire(graphCollector);
    if (!collector) return false;
    collector->TheGraph().SetEdgeTarget(edge, target, data);
    collector->CountDown();
    return true;
}

bool ReadEdge(Edge* edge, TrackedValue* out) {
    RefPointer<Collector> collector = Acquire(graphCollector);
    return collector && collector->TheGraph().ReadEdge(edge, out);
}

bool RequestDestroy(Node* node, int flag) {
    RefPointer<Collector> collector = Acquire(graphCollector);
    if (!collector) return true;
    const bool granted = collector->TheGraph().RequestDestroy(node, flag);
    collector->CountDown();
    return granted;
}

void FreeObjectMemory(void* block) {
    RefPointer<Collector> collector = Acquire(graphCollector);
    if (!collector) {
        ::operator delete(block);
        return;
    }
    collector->TheGraph().FreeObjectMemory(block, collector->Running());
    collector->CountDown();
}

void Flush() {
    if (RefPointer<Collector> collector = Acquire(owningCollector)) collector->Flush();
}

namespace {

// The exit step comes early in the start-up order, so that it runs late at
// exit, after the singleton registry's destructor; the worker may start only
// once the registry exists.
struct ShutdownAtExit {
    ~ShutdownAtExit() { Shutdown(); }
};
ShutdownAtExit shutdownAtExit INIT_STAGE(InitOrder::CollectorShutdown);

struct AllowStartAtStartUp {
    AllowStartAtStartUp() { AllowThreadStart(); }
};
AllowStartAtStartUp allowStartAtStartUp INIT_STAGE(InitOrder::CollectorStart);

}  // namespace
}  // namespace GC
}  // namespace Processor
