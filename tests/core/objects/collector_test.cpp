// The process's collector: its worker, its wake-ups and its clients, over
// real counted objects that reference each other through owned edges.
#include <gtest/gtest.h>

#include <atomic>

#include "core/objects/collector.h"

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

// A flush may leave the worker's event set, so it can run one more pass at
// once; after that it sleeps with a fresh countdown.
void LetWorkerFallAsleep() {
    Flush();
    Sleep(100);
}

bool DestroyedWithin(int expected, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (cellsDestroyed.load() < expected) {
        if (GetTickCount() - start > milliseconds) return false;
        Sleep(5);
    }
    return true;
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

}  // namespace
}  // namespace GC
}  // namespace Processor
