// The collection: the worker's steps, the scans that mark the graph, and
// the selection and break of the groups found referenced only from inside.
#include "core/objects/gc_graph.h"

#include <algorithm>
#include <vector>

#include "core/objects/gc_collection_lock.h"
#include "core/sync/thread.h"

namespace Processor {
namespace GC {
namespace {

// The scan word packs a visited bit, a live bit, a label and the lowest edge kind seen so far.
// These helpers read or rewrite one part and leave the others alone.
bool IsVisited(const Node* node) { return (node->scan & Visited) != 0; }
bool IsLive(const Node* node) { return (node->scan & Live) != 0; }
uint32_t LabelOf(const Node* node) { return node->scan & LabelMask; }
void SetLabel(Node* node, uint32_t label) { node->scan = (node->scan & ~LabelMask) | label; }

// Keeps the smallest kind among the edges that reached target. The kind sits in the tag from bit
// 29, as CreateEdge stores it. For example, a target at kind 5 reached through a kind-2 edge drops
// to 2, and a later kind-4 edge leaves it at 2.
void LowerKind(Node* target, const Edge* edge) {
    const uint32_t kind = edge->tag.load() >> 29;
    if (kind < (target->scan & KindBits)) target->scan = (target->scan & ~KindBits) | kind;
}

// Only non-null targets count, so a node whose edges were all cleared has no targets here.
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

}  // namespace

// ---------------------------------------------------------------------------
// Worker side.

bool Graph::HasWork() {
    // Work remains while a break left nodes in candidates_ or mutators posted messages that have
    // not been processed yet.
    CollectionLock hold(*this);
    return !candidates_.Empty() || !posted_.Empty();
}

bool Graph::Step() {
    CollectionLock hold(*this);
    // With candidates_ empty, this only sets breakingThread_ and restores it.
    BreakAll();  // a break that a previous step left unfinished
    ProcessMessages();
    // Messages go first, so destroyed edges and freed nodes are out of the lists before Scan walks
    // them.
    Scan();
    return Collect();
}

// This loops while a collection found candidates and new messages were posted meanwhile, so
// objects released by a break are taken in and scanned again before Finish returns.
void Graph::Finish() {
    CollectionLock hold(*this);
    BreakAll();
    do {
        ProcessMessages();
        FinalScan();
        FinalMark();
    } while (Collect() && !posted_.Empty());
}

// Append unlinks first, so this also pulls a node out of candidates_ or survivors_. Because Scan
// walks with After, a node moved behind the cursor is visited again in the same walk.
void Graph::MoveToScanEnd(Node* node) { scanList_.Append(node); }

// Marked is cleared by the next pin, which is how a later touch shows. The incoming count covers
// only kind-1 to kind-6 edges, so any other reference makes the count differ. For example, count 3
// with incoming 2 leaves one outside reference, so the node is live. Count 2 with incoming 2 may
// be garbage, and a zero count is taken as live.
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
    // A changed target is not counted by Explore as an inside target.
    if (*changed) {
        target->scan |= Live;
    } else {
        LowerKind(target, edge);
    }
}

// Each node not yet visited takes the current label. Touched nodes are live, and live nodes make
// their targets live. A fresh node explores its edges, while a revisited non-live node propagates
// its label again and turns live when none of its targets lies inside.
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
            // The label is rounded up to the next multiple of 32. For example, 0 becomes 32, and
            // 40 becomes 72 & ~31, which is 64.
            if (Explore(node)) label = (label + 32) & ~31u;
        } else if (!Propagate(node, node->edges)) {
            node->scan |= Live;
        }
    }
}

// An unvisited target gets every kind bit, the highest kind, so LowerKind can still lower it. A
// visited, non-live target that is listed moves to the scan end, so its own targets turn live in
// turn.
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

// The return is true only when node met a non-live, untouched target carrying another label. In
// that case node and its earlier targets take that label, and Propagate carries it over the
// remaining edges.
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
                // Edges before the joining one are walked again, so targets already given the old
                // label move into the joined group.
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

// Targets from `from` onward take node's label. A relabelled target that is listed moves to the
// scan end, so its own targets follow. The return says whether any target lies inside, meaning it
// is unvisited, or non-live and untouched.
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
    // Attaching first puts the edges created since the scan onto their owners before HasTargets
    // and BreakNode walk them.
    AttachQueued();
    if (!SelectCandidates() || !DropAcyclic()) return false;
    // A cancelled condemnation returns true, so the caller steps again. The return is false only
    // when there was nothing to select or every candidate had no targets.
    if (!Condemn()) return true;  // a mutator touched a candidate: try again
    SortCandidates();
    const uint32_t outer = BreakAll();
    // Survivors go back to scanning only in the outermost break; a nested break leaves them for
    // the enclosing one.
    if (outer == 0 && !survivors_.Empty()) ReturnToScan(survivors_);
    ProcessMessages();
    return true;
}

bool Graph::SelectCandidates() {
    for (Node* node = scanList_.First(); node;) {
        // Clearing Visited makes the next Scan initialise every node afresh.
        node->scan &= ~Visited;
        if (!node->Untouched()) {
            node->scan |= Live;
            MarkTouchedTargetsLive(node);
        }
        // Next is read before Append, since Append takes node off scanList_.
        Node* next = scanList_.After(node);
        if (!IsLive(node)) {
            node->SetState(Candidate);
            candidates_.Append(node);
        }
        node = next;
    }
    return !candidates_.Empty();
}

// A target that loses Marked fails Condemn's test. A listed target, possibly already a candidate,
// returns to the scan end without its candidate flags. Self-references are not skipped here.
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

// A candidate without targets returns to scanList_. The walk repeats until a full pass moves
// nothing, and the return is true when candidates remain.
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
        // The masked state must be exactly Marked: any pin or cleared mark since selection fails
        // the test, as does any change between the load and the exchange. After this,
        // PinUnlessDying refuses the node.
        if ((state & UntouchedMask) != Marked ||
            !node->state.compare_exchange_strong(state, (state & ~Candidate) | Condemned)) {
            // Candidates condemned earlier in this walk also go back, with Condemned cleared.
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

// The nodes are sorted in a vector and then re-appended; each Append unlinks the node, so the list
// ends up in sorted order. BreakAll breaks the first node each time, so this order is the break
// order.
void Graph::SortCandidates() {
    std::vector<Node*> nodes;
    for (Node* node = candidates_.First(); node; node = candidates_.After(node)) nodes.push_back(node);
    std::stable_sort(nodes.begin(), nodes.end(), BreaksBefore);
    for (Node* node : nodes) candidates_.Append(node);
}

uint32_t Graph::BreakAll() {
    // breakingThread_ lets RequestDestroy and FreeObjectMemory on this thread act at once.
    // Restoring the previous value keeps a nested break from clearing the outer one's mark.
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
            // A released node leaves candidates_ through RequestDestroyWhileBreaking. A changed
            // first node means node is gone, and BreakAll moves on to the new first.
            if (candidates_.First() != node) return;
        }
    }
    // When every clear left node first, it moves to survivors_, so BreakAll's loop still advances.
    survivors_.Append(node);
}

// ---------------------------------------------------------------------------
// The final collection at shutdown: kind-0 references between tracked
// objects count as inside references, and each node's label holds its number
// of outside references.

void Graph::FinalInitialise(Node* node) {
    node->SetState(Marked);
    const int32_t count = node->ObjectCount();
    // The label holds the outside references. For example, count 3 with incoming 1 gives 2.
    uint32_t word = (static_cast<uint32_t>(count - node->incoming.load()) << LabelShift) | FreshWord;
    if (count == 0) word |= Live;
    node->scan = word;
}

// Unlike Scan, there is no grouping by label. A touched node is marked again and made live, and
// every non-live node explores its edges.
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
            // A touched target seen before moves to the scan end, so its targets are marked live
            // in turn.
            if (visitedBefore && target != node && target->Linked()) MoveToScanEnd(target);
        } else if (!IsLive(target)) {
            found = true;
            if (edge->Kind() == 0) {
                // Clearing KindBits records kind 0, and the outside count drops by one. For
                // example, count 2 with incoming 0 starts at 2, and two kind-0 edges from tracked
                // nodes bring it to 0.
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
        // A non-zero label means outside references remain.
        if (!IsLive(node) && LabelOf(node) != 0) {
            node->scan |= Live;
            SpreadLiveness(node);
        }
    }
}

void Graph::SpreadLiveness(Node* from) {
    // An explicit stack replaces recursion. Only non-live targets are pushed, and they turn live
    // first, so each node is pushed at most once and cycles end.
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
