#include "core/sync/mutex.h"

#include "core/base/scoped_handle.h"
#include "platform/win32.h"

namespace Common {

namespace {

// The event word's short-lived lock, held only by the owner while it decides
// whether to close the event.
void* const EventBusy = INVALID_HANDLE_VALUE;

}  // namespace

void RecursiveMutex::Lock() {
    const uint32_t self = GetCurrentThreadId();
    if (count_.fetch_add(1) == 0) {
        recursion_ = 1;
        owner_.exchange(self);
    } else if (owner_.load() == self) {
        ++recursion_;
    } else {
        WaitEvent(EnsureEventHandle());
        recursion_ = 1;
        owner_.exchange(self);
    }
    if (disposed_.load()) CloseEventIfUnwaited();
}

void RecursiveMutex::Unlock() {
    if (--recursion_ > 0) {
        count_.fetch_sub(1);
        return;
    }
    owner_.exchange(0);
    if (count_.fetch_sub(1) - 1 <= 0) return;
    // A waiter is counted: hand the lock over.  The auto-reset event stays
    // signalled when the waiter has not started waiting yet, so no wake-up is
    // lost.
    SetEvent(EnsureEventHandle());
}

RecursiveMutex::~RecursiveMutex() {
    Lock();
    disposed_.store(true);
    CloseEventIfUnwaited();
    Unlock();
}

void* RecursiveMutex::AwaitEventHandle() {
    void* event;
    while ((event = event_.load()) == EventBusy) Yield();
    return event;
}

// The event, created on first need.  Whoever installs it first wins; a
// disposed owner may close it between our looks, so this loops until a live
// event is in the word.  An event that cannot be created is tried again: a
// waiter must never go on without one.
void* RecursiveMutex::EnsureEventHandle() {
    for (;;) {
        void* event = AwaitEventHandle();
        if (event) return event;
        Windows::ScopedHandle created(NewEvent());
        if (!created) {
            Yield();
            continue;
        }
        void* expected = nullptr;
        if (event_.compare_exchange_strong(expected, created.get())) return created.release();
        created.reset();
        if (expected != EventBusy) return expected;
    }
}

void RecursiveMutex::WaitEvent(void* event) { WaitForSingleObject(event, INFINITE); }

void* RecursiveMutex::NewEvent() { return CreateEventA(nullptr, FALSE, FALSE, nullptr); }

void RecursiveMutex::Yield() { Sleep(0); }

// Called by the owner of a disposed mutex: keeps the event while threads wait
// for it, else closes it so that no handle outlives the contention.
void RecursiveMutex::CloseEventIfUnwaited() {
    void* old = event_.exchange(EventBusy);
    if (count_.load() > recursion_) {
        event_.store(old);
        return;
    }
    event_.store(nullptr);
    const Windows::ScopedHandle unwaited(old);
}

}  // namespace Common
