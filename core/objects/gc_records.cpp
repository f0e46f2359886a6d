/*
 * Implements node unpinning, the per-kind resets that make a cached record all zero again, and the
 * StripeLock reader/writer lock. StripeLock keeps all its state under one critical section: a list
 * of reader entries keyed by thread id (recycled through a free list), plus the writer's thread id
 * and recursion depth. A thread that cannot proceed counts itself in waiters_ and sleeps on the
 * semaphore. Every unlock releases one permit per counted waiter, and each woken thread rechecks
 * its own condition.
 */
#include "core/objects/gc_records.h"

#include "core/sync/thread.h"

namespace Processor {
namespace GC {

void Node::Unpin() {
    uint32_t old = state.load();
    // The compare-exchange loop clears Marked and drops one pin in a single step: an old state of
    // Marked|2 becomes 1.
    while (!state.compare_exchange_weak(old, (old & ~Marked) - 1)) {
    }
}

template <>
void RecordCache<Node>::Reset(Node* node) {
    node->next = node->prev = nullptr;
    node->edges = node->weakEdges = nullptr;
    node->state.store(0);
    node->scan = 0;
    node->incoming.store(0);
    node->count = nullptr;
}

template <>
void RecordCache<Edge>::Reset(Edge* edge) {
    edge->next = nullptr;
    edge->owner = nullptr;
    edge->target.store(nullptr);
    edge->tag.store(0);
    edge->argument = nullptr;
    edge->callback = nullptr;
}

template <>
void RecordCache<Message>::Reset(Message* message) {
    message->next = nullptr;
    message->kind = 0;
    message->subject = nullptr;
}

StripeLock::StripeLock() : wakeUp_(0) {}

StripeLock::~StripeLock() {
    for (Reader* list : {readers_, freeReaders_}) {
        while (Reader* reader = list) {
            list = reader->next;
            delete reader;
        }
    }
}

bool StripeLock::OnlyOwnReaders(uint32_t self) const {
    for (const Reader* reader = readers_; reader; reader = reader->next) {
        if (reader->threadId != self) return false;
    }
    return true;
}

void StripeLock::WaitForChange() {
    // The waiter is counted before the section is left, so an unlock that runs before Wait still
    // releases a permit for it.
    ++waiters_;
    section_.Leave();
    wakeUp_.Wait();
    section_.Enter();
}

void StripeLock::WakeWaiters() {
    if (waiters_ > 0) {
        // Each waiter gets one permit and loops back to its test, so waking too many only costs a
        // recheck.
        wakeUp_.Release(waiters_);
        waiters_ = 0;
    }
}

// A reader node that cannot be allocated throws with the section left.
void StripeLock::LockShared() {
    const uint32_t self = CurrentThreadId();
    SectionHold hold(section_);
    while (writer_ != 0 && writer_ != self) WaitForChange();
    // Freed reader entries are reused before a new one is allocated.
    Reader* reader = freeReaders_;
    if (reader) {
        freeReaders_ = reader->next;
    } else {
        reader = new Reader;
    }
    *reader = Reader{readers_, self};
    readers_ = reader;
}

void StripeLock::LockExclusive() {
    const uint32_t self = CurrentThreadId();
    section_.Enter();
    for (;;) {
        if (writer_ == self) {
            ++recursion_;
            break;
        }
        // A thread that already writes only nests. With no writer, a thread whose only readers are
        // its own may take the lock, which lets a reader upgrade.
        if (writer_ == 0 && OnlyOwnReaders(self)) {
            writer_ = self;
            recursion_ = 1;
            break;
        }
        WaitForChange();
    }
    section_.Leave();
}

void StripeLock::UnlockShared() {
    const uint32_t self = CurrentThreadId();
    section_.Enter();
    // Only the first entry of this thread is removed, so each nested LockShared needs its own
    // UnlockShared.
    for (Reader** link = &readers_; *link; link = &(*link)->next) {
        if ((*link)->threadId == self) {
            Reader* reader = *link;
            *link = reader->next;
            reader->next = freeReaders_;
            freeReaders_ = reader;
            break;
        }
    }
    WakeWaiters();
    section_.Leave();
}

void StripeLock::UnlockExclusive() {
    // The nested case returns without entering the section.
    if (--recursion_ > 0) return;
    section_.Enter();
    writer_ = 0;
    WakeWaiters();
    section_.Leave();
}

}  // namespace GC
}  // namespace Processor
