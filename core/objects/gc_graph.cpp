// The graph's records: the mutators' operations on nodes and edges, the
// messages and queues through which the worker takes them in, and the weak
// edges.  The collection itself is in gc_collect.cpp.
#include "core/objects/gc_graph.h"

#include "core/objects/gc_collection_lock.h"
#include "core/sync/thread.h"

namespace Processor {
namespace GC {
namespace {

// Each edge's tag takes the next serial in its low bits, and StripeOf picks a lock from the low
// six bits, so consecutive edges spread over the 64 stripes.
std::atomic<uint32_t> edgeSerial{0};

// A lock-free stack pops newest first; reversing restores the order in which records were pushed.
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

// The sentinel points at itself when the list is empty, so linking and unlinking need no null
// checks.
NodeList::NodeList() : head_{} { head_.next = head_.prev = &head_; }

// Unlink works from the node alone, so it removes the node from whichever list holds it. An
// unlinked node is left unchanged, and both words are nulled.
void NodeList::Unlink(Node* node) {
    if (!node->Linked()) return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = nullptr;
}

// Unlinking first lets Append move a node between lists or to the end of its own list.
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
    // Pending destroy requests, edge removals and memory frees are carried out before the lists
    // are emptied.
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
    // The node is not scanned until the worker attaches it.
    newNodes_.Push(node);
    return node;
}

Edge* Graph::CreateEdge(Node* owner, Node* target, int kind, void* argument, EdgeCallback callback) {
    Edge* edge = edgeCache_.Take();
    edge->owner = owner;
    edge->target.store(target);
    // The kind sits from bit 29 up and the serial in the low bits.
    edge->tag.store((static_cast<uint32_t>(kind) << 29) | (edgeSerial.fetch_add(1) & SerialMask));
    edge->argument = argument;
    edge->callback = callback;
    // Weak edges are never queued or counted in incoming; they sit only in their target's
    // weakEdges list.
    if (kind == WeakKind) {
        SectionHold hold(edgeLock_);  // the target's weak list is shared with every thread
        AttachWeakEdge(edge, target);
    } else if (owner) {
        newEdges_.Push(edge);
        // Only owned edges of kinds other than 0 and weak are counted. Pinning around the
        // increment clears the target's marked bit, so a collection that marked it earlier cannot
        // condemn it.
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
        // BreakNode skips a flagged edge. AttachEdges recycles it if it was never attached;
        // otherwise RemoveDestroyedEdges does.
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
    // The exclusive stripe lock keeps ReadEdge on edges sharing the stripe from seeing the value
    // and the target disagree.
    stripe.LockExclusive();
    Node* const owner = edge->owner;
    Node* const old = edge->target.load();
    Node* const pinned[] = {owner, old, target};
    if (owner) {
        // Owner, old target and new target are all pinned, so all three count as touched.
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
    // A target whose destroy was requested is not read, yet the return is still true. The pin
    // marks the target touched, so the reference just read keeps it from being condemned.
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
    // Flag 0 reports a final release; it is refused when one was already requested.
    if (flag == 0 && node->Has(DestroyRequested)) return false;
    {
        SectionHold hold(edgeLock_);
        // This check runs under edgeLock_, the lock ReadWeakEdge holds while it tests the count.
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
    // The released node leaves candidates_, which is the change BreakNode's check sees.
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
    // An unlinked node may still be on newNodes_. Attaching first keeps it from being attached
    // after its record has returned to the cache.
    if (!node->Linked()) AttachQueued();
    FreeNode(node);
    return true;
}

void Graph::FreeObjectMemory(void* block, bool workerRunning) {
    if (breakingThread_.load() == CurrentThreadId()) {
        ::operator delete(block);  // its node is gone already
        return;
    }
    // Posting keeps the free after earlier ObjectDestroyed messages, because ProcessMessages frees
    // nodes before memory.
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
    // Queued nodes and edges are attached before any node is freed.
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
        // Destroyed edges leave the nodes in scanList_ first. Then every destroyed node is freed
        // before any memory block is deleted.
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
    // The unlocked test is a fast path; under messageLock_ the test is repeated, so a node is
    // released and notified once.
    if (node->Has(Released)) return;
    SectionHold hold(messageLock_);
    if (!node->Has(Released) && node->Has(DestroyRequested | Condemned)) {
        if (node->weakEdges) NotifyWeakEdges(node);
        node->SetState(Released);
    }
}

void Graph::AttachQueued() {
    // An edge is created after its owner's node is pushed, so popping edges first ensures each
    // popped edge's owner is in this batch or already attached.
    Edge* edges = newEdges_.PopAll();
    AttachNodes(newNodes_.PopAll());
    AttachEdges(edges);
}

void Graph::AttachNodes(Node* nodes) {
    while (Node* node = nodes) {
        nodes = node->next;
        // The stack link is cleared because NodeList reuses next and prev.
        node->next = nullptr;
        node->Pin();
        scanList_.Append(node);
        node->Unpin();
    }
}

void Graph::AttachEdges(Edge* edges) {
    while (Edge* edge = edges) {
        edges = edge->next;
        // An edge destroyed before it was attached is recycled directly.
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
        // Walking through the link pointers removes flagged edges in place. Only nodes in
        // scanList_ are walked.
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

// Every edge is recycled, flagged or not.
void Graph::ReleaseEdges(Node* node) {
    while (Edge* edge = node->edges) {
        node->edges = edge->next;
        edgeCache_.Give(edge);
    }
}

void Graph::FreeNode(Node* node) {
    // Condemned is set first, so PinUnlessDying and AttachWeakEdge refuse the node from here on.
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
        // The lock is retaken and the head reread for each edge, so other threads can take
        // edgeLock_ between clears.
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
    // A weak edge to a dying target is cleared at once instead of being listed.
    if (target->Has(DestroyRequested | Condemned)) {
        edge->Call(ReplaceValue, nullptr);
        edge->target.store(nullptr);
        return;
    }
    edge->next = target->weakEdges;
    target->weakEdges = edge;
}

// Callers hold edgeLock_. An edge not found leaves the list unchanged.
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
    // A null value or null target leaves the edge unlisted.
    if (data && target) AttachWeakEdge(edge, target);
}

// Fails for a dying node; waits while the worker has it as a candidate.
bool Graph::PinUnlessDying(Node* node) {
    uint32_t state = node->state.load();
    for (;;) {
        // Adding 1 through the exchange counts a pin in the state word. A failed exchange
        // refreshes the state and tests it again.
        if (state & (DestroyRequested | Condemned)) return false;
        if (state & Candidate) {
            // The thread yields until Condemn, or a return to scanning, clears Candidate.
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
    // An object with a zero count is not read, because its final release may be under way.
    if (target && target->ObjectCount() != 0 && PinUnlessDying(target)) {
        edge->Call(ReadValue, out);
        target->Unpin();
    }
    return target != nullptr;
}

}  // namespace GC
}  // namespace Processor
