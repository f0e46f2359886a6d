// The process's collector: its worker, its wake-ups and its clients, over
// real counted objects that reference each other through owned edges.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

#include "core/objects/collector.h"
#include "tests/core/allocation_probe.h"
#include "tests/core/sync/thread_start_fakes.h"

namespace Processor {
namespace GC {
namespace {

std::atomic<int> cellsDestroyed{0};

// A counted object with one counted reference field that the collector sees.
class Cell : public RefObject {
public:
    Cell() : edge_(CreateEdge(CollectorNode(this), nullptr, 1, this, &FieldCallback)) {}
    ~Cell() override {
        Clear();
        DestroyEdge(edge_);
        cellsDestroyed.fetch_add(1);
    }

    void Point(Cell* target) {
        target->AddRef();
        TrackedValue value{target, target, nullptr};
        SetEdgeTarget(edge_, CollectorNode(target), &value);
        if (value.replacedOwner) value.replacedOwner->Release();
    }

private:
    void Clear() {
        TrackedValue empty;
        SetEdgeTarget(edge_, nullptr, &empty);
        if (empty.replacedOwner) empty.replacedOwner->Release();
    }

    static void FieldCallback(void* argument, int operation, TrackedValue* data) {
        Cell* cell = static_cast<Cell*>(argument);
        if (operation == ReplaceValue) {
            if (data) data->replacedOwner = cell->target_;
            cell->target_ = data ? static_cast<Cell*>(data->owner) : nullptr;
        } else if (operation == ClearValue) {
            cell->Clear();
        }
    }

    Edge* edge_;
    Cell* target_ = nullptr;
};

// Two cells that only reference each other once the test lets go.
void DropCycle() {
    Cell* a = new Cell;
    Cell* b = new Cell;
    a->Point(b);
    b->Point(a);
    a->Release();
    b->Release();
}

// Exactly one graph-changing request each: an untracked object's memory
// goes back through the collector.
class Plain : public RefObject {};

void CountedRequests(int n) {
    for (int i = 0; i < n; ++i) (new Plain)->Release();
}

bool DestroyedWithin(int expected, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (cellsDestroyed.load() < expected) {
        if (GetTickCount() - start > milliseconds) return false;
        Sleep(5);
    }
    return true;
}

// Returns as the worker ends a pass, after which it sleeps with a fresh
// countdown.  A flush may leave the worker's event set, so that it owes one
// more pass, which a slow machine may start late; a cycle dropped after the
// flush goes in the next pass, owed or timed, and nothing sets the event
// again.
void LetWorkerFallAsleep() {
    Flush();
    cellsDestroyed.store(0);
    DropCycle();
    ASSERT_TRUE(DestroyedWithin(2, 2500)) << "the worker's next pass";
}

TEST(Collector, RunsFromStartUpAtBelowNormalPriority) {
    RefPointer<Collector> collector = CurrentCollector();
    ASSERT_TRUE(collector);
    EXPECT_TRUE(collector->Running());
    HANDLE worker = OpenThread(THREAD_QUERY_INFORMATION, FALSE, collector->WorkerId());
    ASSERT_TRUE(worker);
    EXPECT_EQ(GetThreadPriority(worker), THREAD_PRIORITY_BELOW_NORMAL);
    CloseHandle(worker);
}

TEST(Collector, FlushCollectsACycle) {
    cellsDestroyed.store(0);
    DropCycle();
    Flush();
    Flush();  // the second pass sees the messages of the first one's break
    EXPECT_EQ(cellsDestroyed.load(), 2);
}

TEST(Collector, WakesAfterASecondOnItsOwn) {
    LetWorkerFallAsleep();
    cellsDestroyed.store(0);
    DropCycle();
    EXPECT_FALSE(DestroyedWithin(2, 300));
    EXPECT_TRUE(DestroyedWithin(2, 2500));
}

TEST(Collector, FortyTwoRequestsWakeItEarlyAndFewerDoNot) {
    LetWorkerFallAsleep();
    cellsDestroyed.store(0);
    DropCycle();  // two requests: the links
    CountedRequests(10);
    EXPECT_FALSE(DestroyedWithin(2, 400));
    LetWorkerFallAsleep();
    cellsDestroyed.store(0);
    DropCycle();
    CountedRequests(Collector::WakeAfterRequests - 2);
    EXPECT_TRUE(DestroyedWithin(2, 600));
}

TEST(Collector, ClientIdsFollowEachOther) {
    const int32_t first = RegisterClient();
    const int32_t second = RegisterClient();
    EXPECT_EQ(second, first + 1);
    RefPointer<Collector> collector = CurrentCollector();
    UnregisterClient(first);
    UnregisterClient(second);
    EXPECT_EQ(CurrentCollector().Get(), collector.Get());  // the start-up client still holds it
    EXPECT_TRUE(collector->Running());
}

DWORD WINAPI Churn(void* object) {
    for (int i = 0; i < 20000; ++i) {
        static_cast<Cell*>(object)->AddRef();
        static_cast<Cell*>(object)->Release();
    }
    return 0;
}

TEST(Collector, CountsSurviveManyThreads) {
    Cell* shared = new Cell;
    HANDLE threads[8];
    for (HANDLE& thread : threads) thread = CreateThread(nullptr, 0, &Churn, shared, 0, nullptr);
    WaitForMultipleObjects(8, threads, TRUE, INFINITE);
    for (HANDLE thread : threads) CloseHandle(thread);
    EXPECT_EQ(shared->Count(), 1);
    cellsDestroyed.store(0);
    shared->Release();
    EXPECT_EQ(cellsDestroyed.load(), 1);
}

// Runs work on a thread of its own; false when it has not returned in time
// (the thread is then left behind, stuck).
DWORD WINAPI RunWork(void* argument) {
    auto* work = static_cast<std::function<void()>*>(argument);
    (*work)();
    delete work;
    return 0;
}

bool ReturnsWithin(DWORD milliseconds, std::function<void()> work) {
    auto* job = new std::function<void()>(std::move(work));
    HANDLE thread = CreateThread(nullptr, 0, &RunWork, job, 0, nullptr);
    const bool returned = WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return returned;
}

// Thread starts that cannot begin a thread, for the object's life.
class NoThreadStarts {
public:
    NoThreadStarts() : saved_(Common::TheThreadStartCalls) { Common::TheThreadStartCalls.BeginThread = &NoThread; }
    ~NoThreadStarts() { Common::TheThreadStartCalls = saved_; }

private:
    static uintptr_t NoThread(void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned, unsigned*) { return 0; }

    Common::ThreadStartCalls saved_;
};

// Without a worker in its loop the collector still collects: a flush runs
// the steps on its caller's thread, and the stop runs the final collection
// there.
void ExpectCollectionsOnTheCallers(Collector& collector) {
    EXPECT_FALSE(collector.Running());
    EXPECT_EQ(collector.WorkerId(), 0u);
    EXPECT_EQ(collector.Count(), 1);  // no reference kept for a worker

    std::atomic<int32_t> count{0};
    Graph& graph = collector.TheGraph();
    Node* node = graph.CreateNode(&count);
    ASSERT_TRUE(graph.RequestDestroy(node, 0));
    ASSERT_TRUE(ReturnsWithin(5000, [&] { collector.Flush(); }));
    EXPECT_TRUE(node->Has(Released));
    graph.RequestDestroy(node, 1);
    EXPECT_TRUE(ReturnsWithin(5000, [&] { collector.StopThread(); }));
    EXPECT_EQ(graph.CachedNodes(), 1);  // freed by the final collection
}

RefPointer<Collector> NewCollector() { return RefPointer<Collector>::Adopt(new Collector); }

TEST(Collector, WorkerThatCannotStartLeavesCollectionsToTheCallers) {
    NoThreadStarts noThread;
    RefPointer<Collector> collector = NewCollector();
    collector->StartThread();
    ExpectCollectionsOnTheCallers(*collector);
}

TEST(Collector, WorkerThatSkipsItsEntryLeavesCollectionsToTheCallers) {
    fixtures::ThreadsSkipTheirEntry skip;
    RefPointer<Collector> collector = NewCollector();
    collector->StartThread();
    ExpectCollectionsOnTheCallers(*collector);
}

// Each allocation of the start fails in turn; the allocator's exception
// leaves the start.
TEST(Collector, StartThatRunsOutOfMemoryLeavesCollectionsToTheCallers) {
    for (long allowed = 0;; ++allowed) {
        SCOPED_TRACE(allowed);
        RefPointer<Collector> collector = NewCollector();
        bool reached = false;
        {
            fixtures::AllocationProbe probe;
            probe.FailAfter(allowed);
            try {
                collector->StartThread();
            } catch (const std::bad_alloc&) {
            }
            reached = probe.Failed();
        }
        if (!reached) {
            EXPECT_TRUE(collector->Running());
            collector->StopThread();
            break;
        }
        ExpectCollectionsOnTheCallers(*collector);
    }
}

DWORD WINAPI FlushWhileRunning(void* argument) {
    auto* collector = static_cast<Collector*>(argument);
    while (collector->Running()) collector->Flush();
    return 0;
}

// Flush waiters that wake to a stopped collector must neither delete the
// worker under the stopping thread's join nor join it while holding the
// lock that it needs to end.
TEST(Collector, StopsWhileOthersWaitForACollection) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        RefPointer<Collector> collector = RefPointer<Collector>::Adopt(new Collector);
        collector->StartThread();
        ASSERT_TRUE(collector->Running());
        HANDLE flushers[3];
        for (HANDLE& flusher : flushers)
            flusher = CreateThread(nullptr, 0, &FlushWhileRunning, collector.Get(), 0, nullptr);
        Sleep(round % 4);
        ASSERT_TRUE(ReturnsWithin(10000, [&] { collector->StopThread(); }));
        ASSERT_EQ(WaitForMultipleObjects(3, flushers, TRUE, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
        for (HANDLE flusher : flushers) CloseHandle(flusher);
    }
}

// The collector collects a dropped cycle, then stops when `client`, its
// last, leaves.
bool CollectsACycleThenStopsWith(int32_t client, const RefPointer<Collector>& collector) {
    cellsDestroyed.store(0);
    DropCycle();
    Flush();
    Flush();
    const bool collected = cellsDestroyed.load() == 2;
    UnregisterClient(client);
    return collected && collector && !collector->Running();
}

// The last client's departure stops the collector; the next registration
// makes a new one, which collects as the first did.
TEST(CollectorClients, LastDepartureStopsItAndTheNextClientMakesANewOne) {
    EXPECT_EXIT(
        {
            RefPointer<Collector> first = CurrentCollector();
            const int32_t probe = RegisterClient();
            UnregisterClient(probe);
            bool ok = first && first->Running() && probe == 2;  // the start-up client is 1, alone
            UnregisterClient(1);
            ok = ok && !first->Running();
            const int32_t client = RegisterClient();
            RefPointer<Collector> second = CurrentCollector();
            ok = ok && second && second.Get() != first.Get() && second->Running();
            ok = CollectsACycleThenStopsWith(client, second) && ok;
            std::fprintf(stderr, ok ? "made anew\n" : "still the old one\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^made anew");
}

// Each allocation of a first registration fails in turn: the failed
// registration leaves no collector and spends no id, so the one that
// succeeds makes the only collector, which stops with its client.
TEST(CollectorClients, RegistrationThatRunsOutOfMemoryLeavesTheRegistryAsItWas) {
    EXPECT_EXIT(
        {
            UnregisterClient(1);  // the start-up client, alone
            bool ok = !CurrentCollector();
            int32_t client = 0;
            for (long allowed = 0; ok && client == 0; ++allowed) {
                {
                    fixtures::AllocationProbe probe;
                    probe.FailAfter(allowed);
                    try {
                        client = RegisterClient();
                    } catch (const std::bad_alloc&) {
                    }
                    ok = probe.Failed() == (client == 0);
                }
                if (client == 0 && CurrentCollector()) {
                    std::fprintf(stderr, "a collector after failure %ld\n", allowed);
                    ok = false;
                }
            }
            RefPointer<Collector> collector = CurrentCollector();
            ok = ok && client == 2 && collector && collector->Running();
            ok = CollectsACycleThenStopsWith(client, collector) && ok;
            collector = RefPointer<Collector>();
            ok = ok && !CurrentCollector();
            std::fprintf(stderr, ok ? "as it was\n" : "changed\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "as it was");
}

}  // namespace
}  // namespace GC
}  // namespace Processor
