// The recursive lock of process-wide state.
//
// Zero-filled storage is a valid unlocked lock and the constructor writes
// nothing, so a static instance is constant-initialised: code that runs
// before its initialiser may take it.  The destructor leaves it usable too,
// since static code of other subsystems may take it after its destructor ran;
// from then on the event is closed whenever the lock is taken uncontended, so
// no handle stays open at exit.
#pragma once

#include <atomic>
#include <cstdint>

namespace Common {

class RecursiveMutex {
public:
    constexpr RecursiveMutex() noexcept = default;
    ~RecursiveMutex();
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void Lock();
    void Unlock();  // by the owner only

    uint32_t Owner() const { return owner_.load(); }
    int32_t Recursion() const { return recursion_; }
    // Null until the first contention; for tests and diagnostics.
    void* EventHandle() const { return event_.load(); }

private:
    void* AwaitEventHandle();
    void* EnsureEventHandle();
    static void WaitEvent(void* event);
    static void* NewEvent();
    static void Yield();
    void CloseEventIfUnwaited();

    std::atomic<int32_t> count_{0};      // lock calls not matched by unlocks, waiters included
    int32_t recursion_ = 0;              // the owner's depth; written by the owner only
    std::atomic<uint32_t> owner_{0};     // thread id, 0 when free
    std::atomic<void*> event_{nullptr};  // auto-reset; null = none yet; -1 = being replaced
    std::atomic<bool> disposed_{false};
};

class MutexGuard {
public:
    explicit MutexGuard(RecursiveMutex* mutex) : mutex_(mutex) { Relock(); }
    ~MutexGuard() {
        if (mutex_) mutex_->Unlock();
    }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

    // Locks again after the guard's owner unlocked the mutex by hand.
    void Relock() {
        if (mutex_) mutex_->Lock();
    }

private:
    RecursiveMutex* mutex_;
};

}  // namespace Common
