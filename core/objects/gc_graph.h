// The collector's engine: the graph of counted objects (nodes) and tracked
// references (edges), the queues through which mutators reach it, and the
// collection steps that find and break groups of objects referenced only
// from inside the group.
//
// Mutators never wait for a collection: they push new nodes, edges and
// messages on lock-free stacks, which the worker attaches under the
// collection lock.  Every mutator use of a node pins it, and unpinning clears
// its marked bit, so a node touched since it was marked is never condemned.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/objects/gc_records.h"
#include "core/sync/sync.h"

namespace Processor {
namespace GC {

// A circular doubly linked list of nodes through their next/prev words.
class NodeList {
public:
    NodeList();
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    bool Empty() const { return head_.next == &head_; }
    Node* First() const { return Empty() ? nullptr : head_.next; }
    // The node after node, null at the end.
    Node* After(const Node* node) const { return node->next == &head_ ? nullptr : node->next; }
    // Unlinks node from whatever list holds it and appends it here.
    void Append(Node* node);
    static void Unlink(Node* node);

private:
    Node head_;
};

class Graph {
public:
    Graph();
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // Mutator side.
    Node* CreateNode(std::atomic<int32_t>* count);
    Edge* CreateEdge(Node* owner, Node* target, int kind, void* argument, EdgeCallback callback);
    void DestroyEdge(Edge* edge);
    void SetEdgeTarget(Edge* edge, Node* target, TrackedValue* data);
    // False when the edge has no target to read through.
    bool ReadEdge(Edge* edge, TrackedValue* out);
    bool RequestDestroy(Node* node, int flag);
    // Frees the block after the messages posted before it; processes them at
    // once when no worker does.
    void FreeObjectMemory(void* block, bool workerRunning);

    // Worker side, each under the collection lock.
    bool Step();
    void Finish();
    bool HasWork();

    int32_t CachedNodes() const { return nodeCache_.Size(); }
    int32_t CachedEdges() const { return edgeCache_.Size(); }

private:
    class CollectionLock;

    // Queues and messages.
    void PostMessage(int kind, void* subject);
    void ProcessMessages();
    void AttachQueued();
    void AttachNodes(Node* nodes);
    void AttachEdges(Edge* edges);
    void RemoveDestroyedEdges();
    void FreeNode(Node* node);
    void ReleaseEdges(Node* node);
    void NotifyWeakEdges(Node* node);
    void AcceptFinalRelease(Node* node);
    bool RequestDestroyWhileBreaking(Node* node, int flag);

    // Weak (kind 7) edges.
    void AttachWeakEdge(Edge* edge, Node* target);
    void SetWeakTarget(Edge* edge, Node* target, TrackedValue* data);
    bool ReadWeakEdge(Edge* edge, TrackedValue* out);
    static void UnlinkWeakEdge(Edge* edge);
    static bool PinUnlessDying(Node* node);

    // Scans.
    void Scan();
    bool Explore(Node* node);
    bool Propagate(Node* node, Edge* from);
    void MarkTargetsLive(Node* node);
    void InitialiseNode(Node* node, uint32_t label);
    void FinalScan();
    void FinalExplore(Node* node);
    void FinalMark();
    void SpreadLiveness(Node* from);
    static void FinalInitialise(Node* node);
    void MoveToScanEnd(Node* node);

    // Collection.
    bool Collect();
    bool SelectCandidates();
    void MarkTouchedTargetsLive(Node* node);
    bool DropAcyclic();
    bool Condemn();
    void ReturnToScan(NodeList& list);
    void SortCandidates();
    // Answers the breaking thread of an enclosing break (0 when none).
    uint32_t BreakAll();
    void BreakNode(Node* node);

    StripeLock& StripeOf(const Edge* edge) { return stripes_[edge->tag.load() & 63]; }

    NodeList scanList_;
    NodeList candidates_;
    NodeList survivors_;
    Common::CriticalSection edgeLock_;
    Common::CriticalSection messageLock_;
    Common::CriticalSection collectionLock_;
    RecordCache<Message> messageCache_;
    RecordCache<Node> nodeCache_;
    AtomicStack<Node> newNodes_;
    RecordCache<Edge> edgeCache_;
    AtomicStack<Edge> newEdges_;
    AtomicStack<Message> posted_;
    std::atomic<uint32_t> breakingThread_{0};
    StripeLock stripes_[64];
};

}  // namespace GC
}  // namespace Processor
