#include "core/objects/gc_graph.h"

#include <algorithm>
#include <vector>

#include "core/sync/thread.h"

namespace Processor {
namespace GC {
namespace {

std::atomic<uint32_t> edgeSerial{0};

bool IsVisited(const Node* node) { return (node->scan & Visited) != 0; }
bool IsLive(const Node* node) { return (node->scan & Live) != 0; }
uint32_t LabelOf(const Node* node) { return node->scan & LabelMask; }
void SetLabel(Node* node, uint32_t label) { node->scan = (node->scan & ~LabelMask) | label; }

void LowerKind(Node* target, const Edge* edge) {
    const uint32_t kind = edge->tag.load() >> 29;
    if (kind < (target->scan & KindBits)) target->scan = (target->scan & ~KindBits) | kind;
}

bool HasTargets(const Node* node) {
    for (const Edge* edge = node->edges; edge; edge = edge->next) {
        if (edge->target.load()) return true;
    }
    return false;
}

// Higher scan word first (label, then lowest kind), then higher count, then
// lower address.
bool BreaksBefore(const Node* x, const Node* y) {
    if (x->scan != y->scan) return x->scan > y->scan;
    if (x->ObjectCount() != y->ObjectCount()) return x->ObjectCount() > y->ObjectCount();
    return x < y;
}

template <class Record>
Record* Reversed(Record* list) {
    Record* reversed = nullptr;
    while (Record* record = list) {
        list = record->next;
        record->next = reversed;
        reversed = record;
    }
    return reversed;
}

}  // namespace

class Graph::CollectionLock : public SectionHold {
public:
    explicit CollectionLock(Graph& graph) : SectionHold(graph.collectionLock_) {}
};

NodeList::NodeList() : head_{} { head_.next = head_.prev = &head_; }

void NodeList::Unlink(Node* node) {
    if (!node->Linked()) return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = nullptr;
}

void NodeList::Append(Node* node) {
    Unlink(node);
    node->prev = head_.prev;
    node->next = &head_;
    head_.prev->next = node;
    head_.prev = node;
}

Graph::Graph() = default;

// The nodes still listed belong to objects that outlive the collector and
// keep pointing at them, so they are left to those objects, unlinked.
Graph::~Graph() {
    ProcessMessages();
    for (NodeList* list : {&scanList_, &candidates_, &survivors_}) {
        while (Node* node = list->First()) NodeList::Unlink(node);
    }
}

// ---------------------------------------------------------------------------
// Mutator side.

Node* Graph::CreateNode(std::atomic<int32_t>* count) {
    Node* node = nodeCache_.Take();
    node->count = count;
    newNodes_.Push(node);
    return node;
}

Edge* Graph::CreateEdge(Node* owner, Node* target, int kind, void* argument, EdgeCallback callback) {
    Edge* edge = edgeCache_.Take();
    edge->owner = owner;
    edge->target.store(target);
    edge->tag.store((static_cast<uint32_t>(kind) << 29) | (edgeSerial.fetch_add(1) & SerialMask));
    edge->argument = argument;
    edge->callback = callback;
    if (kind == WeakKind) {
        SectionHold hold(edgeLock_);  // the target's weak list is shared with every thread
        AttachWeakEdge(edge, target);
    } else if (owner) {
        newEdges_.Push(edge);
        if (target && kind != 0) {
            target->Pin();
            target->incoming.fetch_add(1);
            target->Unpin();
        }
    }
    return edge;
}

// An ownerless edge is in no list the worker walks, so it is recycled at
// once; an owned one leaves its owner's list at the next message pass.
void Graph::DestroyEdge(Edge* edge) {
    if (edge->Kind() == WeakKind) {
        {
            SectionHold hold(edgeLock_);
            UnlinkWeakEdge(edge);
        }
        edgeCache_.Give(edge);
    } else if (edge->owner) {
        edge->tag.fetch_or(EdgeDestroyed);
    } else {
        edgeCache_.Give(edge);
    }
}

void Graph::SetEdgeTarget(Edge* edge, Node* target, TrackedValue* data) {
    if (edge->Kind() == WeakKind) {
        SetWeakTarget(edge, target, data);
        return;
    }
    StripeLock& stripe = StripeOf(edge);
    stripe.LockExclusive();
    Node* const owner = edge->owner;
    Node* const old = edge->target.load();
    Node* const pinned[] = {owner, old, target};
    if (owner) {
        for (Node* node : pinned) {
            if (node) node->Pin();
        }
        if (edge->Kind() != 0) {
            if (old) old->incoming.fetch_sub(1);
            if (target) target->incoming.fetch_add(1);
        }
    }
    edge->Call(ReplaceValue, data);
    edge->target.store(target);
    if (owner) {
        for (Node* node : pinned) {
            if (node) node->Unpin();
        }
    }
    stripe.UnlockExclusive();
}

bool Graph::ReadEdge(Edge* edge, TrackedValue* out) {
    if (edge->Kind() == WeakKind) return ReadWeakEdge(edge, out);
    StripeLock& stripe = StripeOf(edge);
    stripe.LockShared();
    Node* target = edge->target.load();
    if (target && !target->Has(DestroyRequested)) {
        target->Pin();
        edge->Call(ReadValue, out);
        target->Unpin();
    }
    stripe.UnlockShared();
    return target != nullptr;
}

bool Graph::RequestDestroy(Node* node, int flag) {
    if (breakingThread_.load() == CurrentThreadId()) return RequestDestroyWhileBreaking(node, flag);
    if (flag == 0 && node->Has(DestroyRequested)) return false;
    {
        SectionHold hold(edgeLock_);
        if (flag == 0 && node->ObjectCount() > 0) return false;  // taken again meanwhile
        node->SetState(DestroyRequested);
    }
    PostMessage(flag == 0 ? FinalReleaseSeen : ObjectDestroyed, node);
    return true;
}

// The worker destroys objects while it breaks a group; their requests are
// handled on the spot instead of being posted to itself.
bool Graph::RequestDestroyWhileBreaking(Node* node, int flag) {
    CollectionLock hold(*this);
    if (flag == 0) {
        if (node->Has(DestroyRequested) || node->ObjectCount() > 0) return false;
        node->SetState(Released | DestroyRequested);
        NotifyWeakEdges(node);
        if (node->Linked()) {
            node->ClearState(Condemned | Candidate);
            MoveToScanEnd(node);
        }
        return true;
    }
    if (!node->Linked()) AttachQueued();
    FreeNode(node);
    return true;
}

void Graph::FreeObjectMemory(void* block, bool workerRunning) {
    if (breakingThread_.load() == CurrentThreadId()) {
        ::operator delete(block);  // its node is gone already
        return;
    }
    PostMessage(MemoryToFree, block);
    if (!workerRunning) {
        CollectionLock hold(*this);
        ProcessMessages();
    }
}

void Graph::PostMessage(int kind, void* subject) {
    Message* message = messageCache_.Take();
    message->kind = kind;
    message->subject = subject;
    posted_.Push(message);
}

// ---------------------------------------------------------------------------
// Messages and attaching.

void Graph::ProcessMessages() {
    Message* messages = Reversed(posted_.PopAll());  // in posting order
    AttachQueued();
    bool anyDestroyed = false;
    for (Message* message = messages; message; message = message->next) {
        if (message->kind == FinalReleaseSeen) {
            AcceptFinalRelease(static_cast<Node*>(message->subject));
        } else {
            anyDestroyed = true;
        }
    }
    if (anyDestroyed) {
        RemoveDestroyedEdges();
        for (int kind : {ObjectDestroyed, MemoryToFree}) {
            for (Message* message = messages; message; message = message->next) {
                if (message->kind != kind) continue;
                if (kind == ObjectDestroyed) {
                    FreeNode(static_cast<Node*>(message->subject));
                } else {
                    ::operator delete(message->subject);
                }
            }
        }
    }
    while (Message* message = messages) {
        messages = message->next;
        messageCache_.Give(message);
    }
}

void Graph::AcceptFinalRelease(Node* node) {
    if (node->Has(Released)) return;
    SectionHold hold(messageLock_);
    if (!node->Has(Released) && node->Has(DestroyRequested | Condemned)) {
        if (node->weakEdges) NotifyWeakEdges(node);
        node->SetState(Released);
    }
}

void Graph::AttachQueued() {
    Edge* edges = newEdges_.PopAll();
    AttachNodes(newNodes_.PopAll());
    AttachEdges(edges);
}

void Graph::AttachNodes(Node* nodes) {
    while (Node* node = nodes) {
        nodes = node->next;
        node->next = nullptr;
        node->Pin();
        scanList_.Append(node);
        node->Unpin();
    }
}

void Graph::AttachEdges(Edge* edges) {
    while (Edge* edge = edges) {
        edges = edge->next;
        if (edge->tag.load() & EdgeDestroyed) {
            edgeCache_.Give(edge);
            continue;
        }
        Node* owner = edge->owner;
        Node* target = edge->target.load();
        owner->Pin();
        if (target) target->Pin();
        edge->next = owner->edges;
        owner->edges = edge;
        if (target) target->Unpin();
        owner->Unpin();
    }
}

void Graph::RemoveDestroyedEdges() {
    for (Node* node = scanList_.First(); node; node = scanList_.After(node)) {
        for (Edge** link = &node->edges; *link;) {
            Edge* edge = *link;
            if (edge->tag.load() & EdgeDestroyed) {
                *link = edge->next;
                edgeCache_.Give(edge);
            } else {
                link = &edge->next;
            }
        }
    }
}

void Graph::ReleaseEdges(Node* node) {
    while (Edge* edge = node->edges) {
        node->edges = edge->next;
        edgeCache_.Give(edge);
    }
}

void Graph::FreeNode(Node* node) {
    node->SetState(Condemned);
    NodeList::Unlink(node);
    ReleaseEdges(node);
    if (node->weakEdges) NotifyWeakEdges(node);
    nodeCache_.Give(node);
}

// ---------------------------------------------------------------------------
// Weak edges: kept in their target's list and emptied when it is released.

void Graph::NotifyWeakEdges(Node* node) {
    for (;;) {
        SectionHold hold(edgeLock_);
        Edge* edge = node->weakEdges;
        if (!edge) return;
        node->weakEdges = edge->next;
        edge->next = nullptr;
        edge->Call(ReplaceValue, nullptr);
        edge->target.store(nullptr);
    }
}

void Graph::AttachWeakEdge(Edge* edge, Node* target) {
    if (!target) return;
    if (target->Has(DestroyRequested | Condemned)) {
        edge->Call(ReplaceValue, nullptr);
        edge->target.store(nullptr);
        return;
    }
    edge->next = target->weakEdges;
    target->weakEdges = edge;
}

void Graph::UnlinkWeakEdge(Edge* edge) {
    Node* target = edge->target.load();
    if (!target) return;
    for (Edge** link = &target->weakEdges; *link; link = &(*link)->next) {
        if (*link == edge) {
            *link = edge->next;
            edge->next = nullptr;
            return;
        }
    }
}

void Graph::SetWeakTarget(Edge* edge, Node* target, TrackedValue* data) {
    SectionHold hold(edgeLock_);
    UnlinkWeakEdge(edge);
    edge->Call(ReplaceValue, data);
    edge->target.store(target);
    if (data && target) AttachWeakEdge(edge, target);
}

// Fails for a dying node; waits while the worker has it as a candidate.
bool Graph::PinUnlessDying(Node* node) {
    uint32_t state = node->state.load();
    for (;;) {
        if (state & (DestroyRequested | Condemned)) return false;
        if (state & Candidate) {
            Sleep(0);
            state = node->state.load();
            continue;
        }
        if (node->state.compare_exchange_weak(state, state + 1)) return true;
    }
}

bool Graph::ReadWeakEdge(Edge* edge, TrackedValue* out) {
    SectionHold hold(edgeLock_);
    Node* target = edge->target.load();
    if (target && target->ObjectCount() != 0 && PinUnlessDying(target)) {
        edge->Call(ReadValue, out);
        target->Unpin();
    }
    return target != nullptr;
}

// ---------------------------------------------------------------------------
// Worker side.

bool Graph::HasWork() {
    CollectionLock hold(*this);
    return !candidates_.Empty() || !posted_.Empty();
}

bool Graph::Step() {
    CollectionLock hold(*this);
    BreakAll();  // a break that a previous step left unfinished
    ProcessMessages();
    Scan();
    return Collect();
}

void Graph::Finish() {
    CollectionLock hold(*this);
    BreakAll();
    do {
        ProcessMessages();
        FinalScan();
        FinalMark();
    } while (Collect() && !posted_.Empty());
}

void Graph::MoveToScanEnd(Node* node) { scanList_.Append(node); }

void Graph::InitialiseNode(Node* node, uint32_t label) {
    node->SetState(Marked);
    uint32_t word = label | FreshWord;
    const int32_t count = node->ObjectCount();
    if (count == 0 || count != node->incoming.load()) word |= Live;
    node->scan = word;
}

// Initialises a target reached through edge; a target that changed while it
// was being looked at counts as live.
static void ReachTarget(Node* target, const Edge* edge, bool* changed) {
    *changed = edge->target.load() != target;
    if (*changed) {
        target->scan |= Live;
    } else {
        LowerKind(target, edge);
    }
}

void Graph::Scan() {
    uint32_t label = 0;
    for (Node* node = scanList_.First(); node; node = scanList_.After(node)) {
        bool fresh = false;
        if (!IsVisited(node)) {
            InitialiseNode(node, label);
            fresh = true;
        }
        if (!node->Untouched()) node->scan |= Live;
        if (IsLive(node)) {
            MarkTargetsLive(node);
        } else if (fresh) {
            if (Explore(node)) label = (label + 32) & ~31u;
        } else if (!Propagate(node, node->edges)) {
            node->scan |= Live;
        }
    }
}

void Graph::MarkTargetsLive(Node* node) {
    for (Edge* edge = node->edges; edge; edge = edge->next) {
        Node* target = edge->target.load();
        if (!target || target == node) continue;
        if (!IsVisited(target)) {
            target->scan = Visited | Live | KindBits;
        } else if (!IsLive(target)) {
            target->scan |= Live;
            if (target->Linked()) MoveToScanEnd(target);
        }
    }
}

bool Graph::Explore(Node* node) {
    const uint32_t label = LabelOf(node);
    bool found = false;
    for (Edge* edge = node->edges; edge; edge = edge->next) {
        Node* target = edge->target.load();
        if (!target) continue;
        if (!IsVisited(target)) {
            InitialiseNode(target, label);
            bool changed;
            ReachTarget(target, edge, &changed);
            if (!changed) found = true;
        } else if (!IsLive(target) && target->Untouched()) {
            found = true;
            LowerKind(target, edge);
            const uint32_t joined = LabelOf(target);
            if (joined != label) {
                SetLabel(node, joined);
                for (Edge* before = node->edges; before != edge; before = before->next) {
                    if (Node* earlier = before->target.load()) SetLabel(earlier, joined);
                }
                Propagate(node, edge);
                return true;
            }
        }
    }
    if (!found) node->scan |= Live;
    return false;
}

bool Graph::Propagate(Node* node, Edge* from) {
    const uint32_t label = LabelOf(node);
    bool found = false;
    for (Edge* edge = from; edge; edge = edge->next) {
        Node* target = edge->target.load();
        if (!target) continue;
        if (!IsVisited(target)) {
            found = true;
            InitialiseNode(target, label);
            bool changed;
            ReachTarget(target, edge, &changed);
        } else if (!IsLive(target) && target->Untouched()) {
            found = true;
            LowerKind(target, edge);
            if (LabelOf(target) != label) {
                SetLabel(target, label);
                if (target->Linked()) MoveToScanEnd(target);
            }
        }
    }
    return found;
}

// ---------------------------------------------------------------------------
// Collection.

bool Graph::Collect() {
    AttachQueued();
    if (!SelectCandidates() || !DropAcyclic()) return false;
    if (!Condemn()) return true;  // a mutator touched a candidate: try again
    SortCandidates();
    const uint32_t outer = BreakAll();
    if (outer == 0 && !survivors_.Empty()) ReturnToScan(survivors_);
    ProcessMessages();
    return true;
}

bool Graph::SelectCandidates() {
    for (Node* node = scanList_.First(); node;) {
        node->scan &= ~Visited;
        if (!node->Untouched()) {
            node->scan |= Live;
            MarkTouchedTargetsLive(node);
        }
        Node* next = scanList_.After(node);
        if (!IsLive(node)) {
            node->SetState(Candidate);
            candidates_.Append(node);
        }
        node = next;
    }
    return !candidates_.Empty();
}

void Graph::MarkTouchedTargetsLive(Node* node) {
    for (Edge* edge = node->edges; edge; edge = edge->next) {
        Node* target = edge->target.load();
        if (!target || IsLive(target)) continue;
        target->scan |= Live;
        target->ClearState(Marked);
        if (target->Linked()) {
            target->ClearState(Condemned | Candidate);
            MoveToScanEnd(target);
        }
    }
}

bool Graph::DropAcyclic() {
    bool moved;
    do {
        moved = false;
        for (Node* node = candidates_.First(); node;) {
            Node* next = candidates_.After(node);
            if (!HasTargets(node)) {
                node->ClearState(Condemned | Candidate);
                MoveToScanEnd(node);
                moved = true;
            }
            node = next;
        }
    } while (moved);
    return !candidates_.Empty();
}

// One atomic test per candidate: any change since marking cancels the whole
// collection.
bool Graph::Condemn() {
    for (Node* node = candidates_.First(); node; node = candidates_.After(node)) {
        uint32_t state = node->state.load();
        if ((state & UntouchedMask) != Marked ||
            !node->state.compare_exchange_strong(state, (state & ~Candidate) | Condemned)) {
            ReturnToScan(candidates_);
            return false;
        }
    }
    return true;
}

void Graph::ReturnToScan(NodeList& list) {
    while (Node* node = list.First()) {
        node->ClearState(Condemned | Candidate);
        MoveToScanEnd(node);
    }
}

void Graph::SortCandidates() {
    std::vector<Node*> nodes;
    for (Node* node = candidates_.First(); node; node = candidates_.After(node)) nodes.push_back(node);
    std::stable_sort(nodes.begin(), nodes.end(), BreaksBefore);
    for (Node* node : nodes) candidates_.Append(node);
}

uint32_t Graph::BreakAll() {
    const uint32_t outer = breakingThread_.exchange(CurrentThreadId());
    while (Node* node = candidates_.First()) BreakNode(node);
    breakingThread_.store(outer);
    return outer;
}

// Clears the references that candidates hold to node, one at a time with the
// collection lock released (the clears run destructors that call back into
// the collector).  Node has been released once it left the candidate list;
// a clear that released nothing, or an edge without a callback, only moves
// on, so the break always ends.
void Graph::BreakNode(Node* node) {
    for (Node* holder = candidates_.First(); holder; holder = candidates_.After(holder)) {
        for (Edge* edge = holder->edges; edge; edge = edge->next) {
            if (edge->target.load() != node || !edge->callback || (edge->tag.load() & EdgeDestroyed)) continue;
            collectionLock_.Leave();
            edge->Call(ClearValue, nullptr);
            collectionLock_.Enter();
            if (candidates_.First() != node) return;
        }
    }
    survivors_.Append(node);
}

// ---------------------------------------------------------------------------
// The final collection at shutdown: kind-0 references between tracked
// objects count as inside references, and each node's label holds its number
// of outside references.

void Graph::FinalInitialise(Node* node) {
    node->SetState(Marked);
    const int32_t count = node->ObjectCount();
    uint32_t word = (static_cast<uint32_t>(count - node->incoming.load()) << LabelShift) | FreshWord;
    if (count == 0) word |= Live;
    node->scan = word;
}

void Graph::FinalScan() {
    for (Node* node = scanList_.First(); node; node = scanList_.After(node)) {
        if (!IsVisited(node)) FinalInitialise(node);
        if (!node->Untouched()) {
            node->SetState(Marked);
            node->scan |= Live;
        }
        if (IsLive(node)) {
            MarkTargetsLive(node);
        } else {
            FinalExplore(node);
        }
    }
}

void Graph::FinalExplore(Node* node) {
    bool found = false;
    for (Edge* edge = node->edges; edge; edge = edge->next) {
        Node* target = edge->target.load();
        if (!target) continue;
        const bool visitedBefore = IsVisited(target);
        if (!visitedBefore) FinalInitialise(target);
        if (!target->Untouched()) {
            target->SetState(Marked);
            target->scan |= Live;
            if (visitedBefore && target != node && target->Linked()) MoveToScanEnd(target);
        } else if (!IsLive(target)) {
            found = true;
            if (edge->Kind() == 0) {
                target->scan = (target->scan & ~KindBits) - (1u << LabelShift);
            } else {
                LowerKind(target, edge);
            }
        }
    }
    if (!found) node->scan |= Live;
}

// A node that still has outside references is live, and so is everything it
// reaches, however many references away.
void Graph::FinalMark() {
    for (Node* node = scanList_.First(); node; node = scanList_.After(node)) {
        if (!IsLive(node) && LabelOf(node) != 0) {
            node->scan |= Live;
            SpreadLiveness(node);
        }
    }
}

void Graph::SpreadLiveness(Node* from) {
    std::vector<Node*> pending{from};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        for (Edge* edge = node->edges; edge; edge = edge->next) {
            Node* target = edge->target.load();
            if (!target || target == node || IsLive(target)) continue;
            target->scan |= Live;
            pending.push_back(target);
        }
    }
}

}  // namespace GC
}  // namespace Processor
