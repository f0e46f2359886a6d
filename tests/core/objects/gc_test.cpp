// The collection steps over synthetic graphs: objects that are only a count,
// a node of a graph of their own and counted fields.
#include <gtest/gtest.h>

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
            field->graph->Clear(field);
        }
    }

    std::vector<std::unique_ptr<Object>> objects_;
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
    g.graph_.Step();  // attach it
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

}  // namespace
}  // namespace GC
}  // namespace Processor
