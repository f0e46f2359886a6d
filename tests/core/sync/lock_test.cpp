/*
 * Checks the synchronisation primitives. RecursiveMutex is run from zero-filled storage with no
 * constructor, for its owner and recursion counts, an event made only under contention and kept
 * while it recurs, and use after its destructor. The guards are checked for relocking and re-entry
 * on exception, Event for its reset modes and Semaphore for counted releases.
 */
#include "core/sync/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "core/sync/sync.h"
#include "platform/win32.h"

namespace {

using Common::RecursiveMutex;

// Storage for a mutex that no constructor has touched (or whose destructor
// has run), as static code of the system sees it.
struct ZeroFilledMutex {
    // Sized and aligned for a RecursiveMutex, so the casts below yield a usable object without any
    // constructor having run.
    alignas(RecursiveMutex) unsigned char storage[sizeof(RecursiveMutex)];
    ZeroFilledMutex() { std::memset(storage, 0, sizeof storage); }
    RecursiveMutex& operator*() { return *reinterpret_cast<RecursiveMutex*>(storage); }
    RecursiveMutex* operator->() { return &**this; }
};

// Several threads add to a plain counter under the lock, taking it twice
// (recursion) on each pass; any lost exclusion shows as a wrong total.
void HammerWithThreads(RecursiveMutex& mutex, int threads, int passes) {
    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < passes; ++i) {
                Common::MutexGuard outer(&mutex);
                Common::MutexGuard inner(&mutex);
                const long seen = counter;
                // Yielding between the read and the write widens the window a lapse in exclusion
                // would need, so it shows in the total, e.g. below 4 × 20000 = 80000.
                if (i % 64 == 0) Sleep(0);
                counter = seen + 1;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(counter, long{threads} * passes);
}

// Holds the mutex on this thread while another thread blocks on it, until
// the waiter has installed the event.
void* ContendOnce(RecursiveMutex& mutex) {
    mutex.Lock();
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        mutex.Lock();
        acquired = true;
        mutex.Unlock();
    });
    // Polls for up to about five seconds; a non-null event shows the waiter has blocked on the
    // mutex.
    for (int i = 0; i < 5000 && !mutex.EventHandle(); ++i) Sleep(1);
    void* event = mutex.EventHandle();
    EXPECT_FALSE(acquired);
    mutex.Unlock();
    waiter.join();
    EXPECT_TRUE(acquired);
    return event;
}

TEST(RecursiveMutexTest, ZeroFilledStorageIsAnUnlockedMutex) {
    ZeroFilledMutex mutex;
    mutex->Lock();
    mutex->Lock();
    EXPECT_EQ(mutex->Owner(), GetCurrentThreadId());
    EXPECT_EQ(mutex->Recursion(), 2);
    mutex->Unlock();
    EXPECT_EQ(mutex->Owner(), GetCurrentThreadId());
    mutex->Unlock();
    EXPECT_EQ(mutex->Owner(), 0u);
    EXPECT_EQ(mutex->EventHandle(), nullptr);  // no contention, no kernel object
}

TEST(RecursiveMutexTest, ContentionCreatesOneEventAndKeepsIt) {
    ZeroFilledMutex mutex;
    void* first = ContendOnce(*mutex);
    ASSERT_NE(first, nullptr);
    // A second contention reuses the event made by the first.
    EXPECT_EQ(ContendOnce(*mutex), first);
    HammerWithThreads(*mutex, 4, 20000);
    EXPECT_EQ(mutex->EventHandle(), first);
    EXPECT_EQ(mutex->Owner(), 0u);
}

TEST(RecursiveMutexTest, WorksAfterItsDestructorAndClosesItsEvent) {
    ZeroFilledMutex mutex;
    new (mutex.storage) RecursiveMutex;
    ASSERT_NE(ContendOnce(*mutex), nullptr);
    // The destructor closes the event and leaves the handle null, and the storage stays usable as
    // a mutex.
    mutex->~RecursiveMutex();
    EXPECT_EQ(mutex->EventHandle(), nullptr);

    mutex->Lock();
    mutex->Unlock();
    EXPECT_EQ(mutex->EventHandle(), nullptr);

    EXPECT_NE(ContendOnce(*mutex), nullptr);  // contention makes one on demand
    HammerWithThreads(*mutex, 4, 20000);
    mutex->Lock();  // uncontended: the event goes again
    EXPECT_EQ(mutex->EventHandle(), nullptr);
    mutex->Unlock();
}

TEST(RecursiveMutexTest, GuardRelocksAfterManualUnlock) {
    ZeroFilledMutex mutex;
    {
        Common::MutexGuard guard(&*mutex);
        EXPECT_EQ(mutex->Owner(), GetCurrentThreadId());
        mutex->Unlock();
        EXPECT_EQ(mutex->Owner(), 0u);
        // Relock takes the mutex back, so the guard's release at scope end is balanced and the
        // owner clears.
        guard.Relock();
        EXPECT_EQ(mutex->Owner(), GetCurrentThreadId());
    }
    EXPECT_EQ(mutex->Owner(), 0u);
    Common::MutexGuard none(nullptr);  // holds nothing, does nothing
}

TEST(EventTest, AutoResetWakesOnceManualStaysSet) {
    Common::Event automatic(false, false);
    // Wait(0) polls without blocking; a successful wait on the automatic event consumes the
    // signal, while the manual one stays set until Reset.
    EXPECT_FALSE(automatic.Wait(0));
    automatic.Set();
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.Wait(0));

    Common::Event manual(true, true);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));
}

TEST(EventTest, WakesAWaitingThread) {
    Common::Event event(false, false);
    std::atomic<bool> woken{false};
    std::thread waiter([&] { woken = event.Wait(10000); });
    Sleep(20);
    event.Set();
    waiter.join();
    EXPECT_TRUE(woken);
}

TEST(SemaphoreTest, CountsReleasesAcrossThreads) {
    Common::Semaphore semaphore(1);
    // One initial count plus two released allow exactly three waits; a fourth poll times out.
    semaphore.Release(2);
    for (int i = 0; i < 3; ++i) semaphore.Wait();
    EXPECT_EQ(WaitForSingleObject(semaphore.Handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    std::atomic<int> passed{0};
    std::thread waiter([&] {
        semaphore.Wait();
        ++passed;
        semaphore.Wait();
        ++passed;
    });
    // Each release lets one of the waiter's two waits through, whichever comes first.
    semaphore.Release();
    semaphore.Release();
    waiter.join();
    EXPECT_EQ(passed, 2);
}

TEST(CriticalSectionTest, UnlockGuardEntersAgainWhenAWaitIsLeftByException) {
    Common::CriticalSection section;
    // OwningThread holds the thread id in a handle-typed field, hence the cast before comparing.
    const auto ownedHere = [&] { return reinterpret_cast<uintptr_t>(section.OwningThread) == GetCurrentThreadId(); };
    section.Enter();
    try {
        section.Leave();
        // Its destruction during unwinding enters the section again, so it is owned after the
        // catch.
        Common::CriticalSectionUnlockGuard relock(&section);
        EXPECT_FALSE(ownedHere());
        throw 1;
    } catch (int) {
    }
    EXPECT_TRUE(ownedHere());
    { Common::CriticalSectionGuard leave(&section); }
    EXPECT_FALSE(ownedHere());
}

}  // namespace
