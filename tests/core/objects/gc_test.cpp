// The collection steps over synthetic graphs: objects that are only a count,
// a node of a graph of their own and counted fields.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "core/objects/gc_graph.h"

namespace Processor {
namespace GC {
namespace {

class TestGraph;

struct Object;

struct Field {
    TestGraph* graph;
    Edge* edge;
    Object* target;
};

struct Object {
    std::atomic<int32_t> count{1};  // the test's own reference
    Node* node = nullptr;
    std::vector<std::unique_ptr<Field>> fields;
    bool destroyed = false;
};

class TestGraph {
public:
    Object* Make() {
        objects_.push_back(std::make_unique<Object>());
        Object* object = objects_.back().get();
        object->node = graph_.CreateNode(&object->count);
        return object;
    }

    // A counted reference from owner to target held by a field of owner.
    void Link(Object* owner, Object* target, int kind = 1) {
        target->count.fetch_add(1);
        owner->fields.push_back(std::make_unique<Field>(Field{this, nullptr, target}));
        Field* field = owner->fields.back().get();
        field->edge = graph_.CreateEdge(owner->node, target->node, kind, field, &FieldCallback);
    }

    void Release(Object* object) {
        if (object->count.fetch_sub(1) != 1 || !graph_.RequestDestroy(object->node, 0)) return;
        for (auto& field : object->fields) {
            Clear(field.get());
            graph_.DestroyEdge(field->edge);
        }
        object->destroyed = true;
        graph_.RequestDestroy(object->node, 1);
    }

    void CollectUntilIdle() {
        for (int i = 0; i < 10 && graph_.Step(); ++i) {
        }
    }

    Graph graph_;

private:
    void Clear(Field* field) {
        TrackedValue empty;
        graph_.SetEdgeTarget(field->edge, nullptr, &empty);
        if (Object* old = static_cast<Object*>(static_cast<void*>(empty.replacedOwner))) Release(old);
    }

    static void FieldCallback(void* argument, int operation, TrackedValue* data) {
        Field* field = static_cast<Field*>(argument);
        if (operation == ReplaceValue) {
            // Fields carry Objects in the owner slots: they are not RefObjects.
            if (data) data->replacedOwner = reinterpret_cast<RefObject*>(field->target);
            field->target = data ? static_cast<Object*>(data->value) : nullptr;
        } else if (operation == ClearValue) {
            field->graph->cleared.push_back(field->target);
            field->graph->Clear(field);
        }
    }

    std::vector<std::unique_ptr<Object>> objects_;

public:
    std::vector<Object*> cleared;  // the target of every clear a break asked for, in order
};

// Two objects that reference each other.
std::pair<Object*, Object*> Cycle(TestGraph& g, int kind = 1) {
    Object* a = g.Make();
    Object* b = g.Make();
    g.Link(a, b, kind);
    g.Link(b, a, kind);
    return {a, b};
}

TEST(CollectionSteps, CyclesWithoutOutsideReferencesAreBroken) {
    TestGraph g;
    auto [a, b] = Cycle(g);
    Object* self = g.Make();
    g.Link(self, self);
    Object* head = g.Make();  // a chain into a cycle
    auto [c, d] = Cycle(g);
    g.Link(head, c);
    g.CollectUntilIdle();
    for (Object* o : {a, b, self, head, c, d}) EXPECT_FALSE(o->destroyed);

    for (Object* o : {a, b, self, head, c, d}) g.Release(o);
    EXPECT_TRUE(head->destroyed);  // its count reached 0 at once
    g.CollectUntilIdle();
    for (Object* o : {a, b, self, c, d}) EXPECT_TRUE(o->destroyed);
}

TEST(CollectionSteps, OutsideReferenceKeepsTheWholeCycle) {
    TestGraph g;
    auto [a, b] = Cycle(g);
    Object* leaf = g.Make();
    g.Link(b, leaf);
    g.Release(b);
    g.Release(leaf);
    g.CollectUntilIdle();
    EXPECT_FALSE(a->destroyed);
    EXPECT_FALSE(b->destroyed);
    EXPECT_FALSE(leaf->destroyed);
    g.Release(a);
    g.CollectUntilIdle();
    EXPECT_TRUE(a->destroyed && b->destroyed && leaf->destroyed);
}

TEST(CollectionSteps, PinnedMemberHoldsTheGroupBack) {
    TestGraph g;
    auto [a, b] = Cycle(g);
    g.Release(a);
    g.Release(b);
    b->node->Pin();  // a mutator is using b
    g.CollectUntilIdle();
    EXPECT_FALSE(a->destroyed || b->destroyed);
    b->node->Unpin();
    g.CollectUntilIdle();
    EXPECT_TRUE(a->destroyed && b->destroyed);
}

TEST(CollectionSteps, BreakThatReleasesNothingEnds) {
    TestGraph g;
    auto [a, b] = Cycle(g);
    // Edges whose fields no callback clears: the break must still end.
    Node* owner = a->node;
    g.graph_.CreateEdge(owner, b->node, 1, nullptr, nullptr);
    b->count.fetch_add(1);
    g.graph_.CreateEdge(b->node, a->node, 2, nullptr, nullptr);
    a->count.fetch_add(1);
    g.Release(a);
    g.Release(b);
    g.CollectUntilIdle();  // returns
    EXPECT_FALSE(a->destroyed && b->destroyed);
}

// The object whose incoming references the first clear of a break went to,
// once the test's own references are gone.
Object* FirstBroken(TestGraph& g, std::initializer_list<Object*> group) {
    for (Object* o : group) g.Release(o);
    g.CollectUntilIdle();
    for (Object* o : group) EXPECT_TRUE(o->destroyed);
    return g.cleared.empty() ? nullptr : g.cleared.front();
}

// The break order is observable: the first clear goes to the candidate that
// sorts first, by the lowest kind of edge into it, then by its count, then
// by its node's address.
TEST(CollectionSteps, BreakOrderFollowsKindThenCountThenAddress) {
    {
        // A ring whose edges are of kinds 2, 1 and 3: c -> a is the highest.
        TestGraph g;
        Object* a = g.Make();
        Object* b = g.Make();
        Object* c = g.Make();
        g.Link(a, b, 2);
        g.Link(b, c, 1);
        g.Link(c, a, 3);
        EXPECT_EQ(FirstBroken(g, {a, b, c}), a);
    }
    {
        // Equal kinds: b, held twice from inside, has the higher count.
        TestGraph g;
        auto [a, b] = Cycle(g);
        g.Link(a, b);
        EXPECT_EQ(FirstBroken(g, {a, b}), b);
    }
    {
        // Equal kinds and counts: the lower node address.
        TestGraph g;
        auto [a, b] = Cycle(g);
        Object* lower = a->node < b->node ? a : b;
        EXPECT_EQ(FirstBroken(g, {a, b}), lower);
    }
}

TEST(FinalCollection, BreaksKindZeroGroupsThatNormalStepsKeep) {
    TestGraph g;
    auto [a, b] = Cycle(g, 0);
    g.Release(a);
    g.Release(b);
    g.CollectUntilIdle();
    EXPECT_FALSE(a->destroyed || b->destroyed);
    g.graph_.Finish();
    EXPECT_TRUE(a->destroyed && b->destroyed);
}

TEST(FinalCollection, KeepsEverythingReachableFromOutside) {
    // x is held from outside; x -> y -> z <-> w, all kind 0: z and w are two
    // references away from x and must survive.
    TestGraph g;
    Object* x = g.Make();
    Object* y = g.Make();
    Object* z = g.Make();
    Object* w = g.Make();
    g.Link(x, y, 0);
    g.Link(y, z, 0);
    g.Link(z, w, 0);
    g.Link(w, z, 0);
    for (Object* o : {y, z, w}) g.Release(o);
    g.graph_.Finish();
    for (Object* o : {x, y, z, w}) EXPECT_FALSE(o->destroyed);
}

TEST(GraphOperations, DestroyRequests) {
    TestGraph g;
    Object* a = g.Make();
    g.graph_.Step();                                    // attach it
    EXPECT_FALSE(g.graph_.RequestDestroy(a->node, 0));  // its count is still 1
    a->count.store(0);
    EXPECT_TRUE(g.graph_.RequestDestroy(a->node, 0));
    EXPECT_FALSE(g.graph_.RequestDestroy(a->node, 0));  // a second final release
    EXPECT_TRUE(g.graph_.RequestDestroy(a->node, 1));
    g.graph_.Step();
}

TEST(GraphOperations, RecordCachesHoldAtMost101) {
    TestGraph g;
    std::vector<Object*> objects;
    for (int i = 0; i < 120; ++i) objects.push_back(g.Make());
    g.graph_.Step();
    for (Object* o : objects) g.Release(o);
    g.graph_.Step();
    EXPECT_EQ(g.graph_.CachedNodes(), 101);
}

// Kind-7 edges made at the same time by many threads all reach their
// target's weak list.
DWORD WINAPI MakeWeakEdges(void* argument) {
    auto* job = static_cast<std::pair<Graph*, Node*>*>(argument);
    for (int i = 0; i < 20000; ++i) job->first->CreateEdge(nullptr, job->second, WeakKind, nullptr, nullptr);
    return 0;
}

TEST(GraphOperations, WeakEdgesMadeConcurrentlyAreAllListed) {
    TestGraph g;
    Object* target = g.Make();
    g.graph_.Step();
    std::pair<Graph*, Node*> job{&g.graph_, target->node};
    HANDLE threads[8];
    for (HANDLE& thread : threads) thread = CreateThread(nullptr, 0, &MakeWeakEdges, &job, 0, nullptr);
    WaitForMultipleObjects(8, threads, TRUE, INFINITE);
    for (HANDLE thread : threads) CloseHandle(thread);
    std::vector<Edge*> edges;
    for (Edge* edge = target->node->weakEdges; edge; edge = edge->next) edges.push_back(edge);
    EXPECT_EQ(edges.size(), 160000u);
    for (Edge* edge : edges) g.graph_.DestroyEdge(edge);
    EXPECT_EQ(target->node->weakEdges, nullptr);
}

// An edge change holds the edge's stripe exclusively: a read of the same
// edge on another thread waits until the change is done.
struct StripeJob {
    Graph* graph;
    Edge* edge;
    Common::Event inside{true, false};
    Common::Event proceed{true, false};
    Common::Event readDone{true, false};
};

void SlowReplace(void* argument, int operation, TrackedValue*) {
    auto* job = static_cast<StripeJob*>(argument);
    if (operation != ReplaceValue) return;
    job->inside.Set();
    job->proceed.Wait(INFINITE);
}

DWORD WINAPI ChangeEdge(void* argument) {
    auto* job = static_cast<StripeJob*>(argument);
    TrackedValue value;
    job->graph->SetEdgeTarget(job->edge, nullptr, &value);
    return 0;
}

DWORD WINAPI ReadEdgeOnce(void* argument) {
    auto* job = static_cast<StripeJob*>(argument);
    TrackedValue out;
    job->graph->ReadEdge(job->edge, &out);
    job->readDone.Set();
    return 0;
}

TEST(GraphOperations, EdgeChangesExcludeReadsOfTheSameEdge) {
    TestGraph g;
    Object* owner = g.Make();
    Object* target = g.Make();
    StripeJob job;
    job.graph = &g.graph_;
    job.edge = g.graph_.CreateEdge(owner->node, target->node, 1, &job, &SlowReplace);
    g.graph_.Step();
    HANDLE writer = CreateThread(nullptr, 0, &ChangeEdge, &job, 0, nullptr);
    ASSERT_TRUE(job.inside.Wait(5000));
    HANDLE reader = CreateThread(nullptr, 0, &ReadEdgeOnce, &job, 0, nullptr);
    EXPECT_FALSE(job.readDone.Wait(200));  // held back by the change
    job.proceed.Set();
    EXPECT_TRUE(job.readDone.Wait(5000));
    for (HANDLE thread : {writer, reader}) {
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
    }
    g.graph_.DestroyEdge(job.edge);
}

// A thread's own reads never hold back its writes, nor its writes its reads;
// another thread's do.
struct LockJob {
    StripeLock lock;
    Common::Event done{true, false};
    bool exclusive;
};

DWORD WINAPI TakeLockOnce(void* argument) {
    auto* job = static_cast<LockJob*>(argument);
    if (job->exclusive) {
        job->lock.LockExclusive();
        job->lock.UnlockExclusive();
    } else {
        job->lock.LockShared();
        job->lock.UnlockShared();
    }
    job->done.Set();
    return 0;
}

void ExpectHeldBack(LockJob& job, bool exclusive, const std::function<void()>& unlock) {
    job.exclusive = exclusive;
    job.done.Reset();
    HANDLE other = CreateThread(nullptr, 0, &TakeLockOnce, &job, 0, nullptr);
    EXPECT_FALSE(job.done.Wait(200));
    unlock();
    EXPECT_TRUE(job.done.Wait(5000));
    WaitForSingleObject(other, 5000);
    CloseHandle(other);
}

TEST(StripeLock, OwnReadsAndWritesNestOtherThreadsWait) {
    LockJob job;
    job.lock.LockShared();
    job.lock.LockExclusive();  // only its own reader: it may write
    job.lock.LockExclusive();
    job.lock.LockShared();  // a writer may read
    ExpectHeldBack(job, false, [&] {
        job.lock.UnlockShared();
        job.lock.UnlockShared();
        job.lock.UnlockExclusive();
        EXPECT_FALSE(job.done.Wait(100));  // still one level of writing
        job.lock.UnlockExclusive();
    });
    job.lock.LockShared();
    ExpectHeldBack(job, true, [&] { job.lock.UnlockShared(); });
}

}  // namespace
}  // namespace GC
}  // namespace Processor
