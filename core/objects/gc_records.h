// The records of the collector's graph (nodes, edges, messages), the
// lock-free stacks and bounded caches that carry them between mutators and
// the worker, and the stripe locks that order edge changes against reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/objects/object.h"
#include "core/sync/sync.h"
#include "platform/win32.h"

namespace Processor {
namespace GC {

// Node state bits.
constexpr uint32_t Released = 1u << 31;  // kind-7 edges notified
constexpr uint32_t DestroyRequested = 1u << 30;
constexpr uint32_t Condemned = 1u << 29;  // condemned or freed
constexpr uint32_t Marked = 1u << 28;     // unchanged since last marked
constexpr uint32_t Candidate = 1u << 27;
constexpr uint32_t PinMask = 0x00FFFFFF;
constexpr uint32_t UntouchedMask = Marked | PinMask;

// Scan word: bits 0-2 the lowest edge kind seen into the node, then the
// live and visited bits, and a label from bit 5 on.
constexpr uint32_t KindBits = 7;
constexpr uint32_t Live = 1u << 3;
constexpr uint32_t Visited = 1u << 4;
constexpr uint32_t LabelShift = 5;
constexpr uint32_t LabelMask = ~0u << LabelShift;
constexpr uint32_t FreshWord = Visited | KindBits;  // visited, no edge kind yet

// Edge tag: kind in bits 29-31, serial below bit 28.
constexpr uint32_t EdgeDestroyed = 1u << 28;
constexpr uint32_t SerialMask = 0x07FFFFFF;
constexpr int WeakKind = 7;

// Records go through SList stacks, whose entries must be aligned so.
#define GC_RECORD alignas(MEMORY_ALLOCATION_ALIGNMENT)

struct GC_RECORD Node {
    Node* next;  // list link; the first word is also the stack link
    Node* prev;  // 0 when the node is in no list
    Edge* edges;
    Edge* weakEdges;
    std::atomic<uint32_t> state;
    uint32_t scan;
    std::atomic<int32_t> incoming;
    std::atomic<int32_t>* count;

    bool Linked() const { return prev != nullptr; }
    bool Untouched() const { return (state.load() & UntouchedMask) == Marked; }
    bool Has(uint32_t bits) const { return (state.load() & bits) != 0; }
    void Pin() { state.fetch_add(1); }
    // Unpinning also clears the marked bit: every mutator use counts as a change.
    void Unpin();
    void SetState(uint32_t bits) { state.fetch_or(bits); }
    void ClearState(uint32_t bits) { state.fetch_and(~bits); }
    int32_t ObjectCount() const { return count->load(); }
};

struct GC_RECORD Edge {
    Edge* next;
    Node* owner;
    std::atomic<Node*> target;
    std::atomic<uint32_t> tag;
    void* argument;
    EdgeCallback callback;

    int Kind() const { return static_cast<int>(tag.load() >> 29); }
    void Call(int operation, TrackedValue* data) const {
        if (callback) callback(argument, operation, data);
    }
};

enum MessageKind : int { FinalReleaseSeen = 0, ObjectDestroyed = 1, MemoryToFree = 2 };

struct GC_RECORD Message {
    Message* next;
    int kind;
    void* subject;  // the node (kinds 0, 1) or the memory block (kind 2)
};

// A lock-free stack of records whose first word is their link.  The system's
// SList keeps the depth and a sequence number beside the head and changes
// them together, which rules out the ABA problem of a plain CAS stack.
template <class Record>
class AtomicStack {
public:
    AtomicStack() { InitializeSListHead(&head_); }
    void Push(Record* record) { InterlockedPushEntrySList(&head_, AsEntry(record)); }
    Record* Pop() { return AsRecord(InterlockedPopEntrySList(&head_)); }
    // Every record, newest first, linked through their first word.
    Record* PopAll() { return AsRecord(InterlockedFlushSList(&head_)); }
    bool Empty() { return QueryDepthSList(&head_) == 0; }

private:
    static_assert(offsetof(Record, next) == 0, "the link is the first word");
    static PSLIST_ENTRY AsEntry(Record* record) { return reinterpret_cast<PSLIST_ENTRY>(record); }
    static Record* AsRecord(PSLIST_ENTRY entry) { return reinterpret_cast<Record*>(entry); }

    SLIST_HEADER head_;
};

// Released records are kept for reuse, up to 101 of a kind.
template <class Record>
class RecordCache {
public:
    static constexpr int32_t Limit = 100;

    ~RecordCache() {
        while (Record* record = records_.Pop()) delete record;
    }
    // A cached record or a new one; either way all zero.
    Record* Take() {
        Record* record = records_.Pop();
        if (!record) return new Record{};
        count_.fetch_sub(1);
        Reset(record);
        return record;
    }
    void Give(Record* record) {
        if (count_.load() > Limit) {
            delete record;
            return;
        }
        count_.fetch_add(1);
        records_.Push(record);
    }
    int32_t Size() const { return count_.load(); }

private:
    static void Reset(Record* record);

    AtomicStack<Record> records_;
    std::atomic<int32_t> count_{0};
};

template <>
void RecordCache<Node>::Reset(Node* node);
template <>
void RecordCache<Edge>::Reset(Edge* edge);
template <>
void RecordCache<Message>::Reset(Message* message);

// Holds a critical section for a scope.
class SectionHold {
public:
    explicit SectionHold(Common::CriticalSection& section) : section_(section) { section_.Enter(); }
    ~SectionHold() { section_.Leave(); }
    SectionHold(const SectionHold&) = delete;
    SectionHold& operator=(const SectionHold&) = delete;

private:
    Common::CriticalSection& section_;
};

// A reader/writer lock keyed by thread id: a writer may also read, and a
// thread whose only readers are its own may become the writer.
class StripeLock {
public:
    StripeLock();
    ~StripeLock();
    StripeLock(const StripeLock&) = delete;
    StripeLock& operator=(const StripeLock&) = delete;

    void LockShared();
    void LockExclusive();
    void UnlockShared();
    void UnlockExclusive();

private:
    struct Reader {
        Reader* next;
        uint32_t threadId;
    };

    bool OnlyOwnReaders(uint32_t self) const;
    void WaitForChange();  // with the section held; returns with it held
    void WakeWaiters();

    int32_t recursion_ = 0;
    int32_t waiters_ = 0;
    uint32_t writer_ = 0;
    Reader* readers_ = nullptr;
    Reader* freeReaders_ = nullptr;
    Common::Semaphore wakeUp_;
    Common::CriticalSection section_;
};

}  // namespace GC
}  // namespace Processor
