#include "tests/core/allocation_probe.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "platform/win32.h"

namespace {

std::atomic<DWORD> watchedThread{0};
std::atomic<long> outstanding{0};
// Allocations left before one fails; -1: none fails.
std::atomic<long> allowedBeforeFailure{-1};
std::atomic<bool> failed{false};

bool Watched() { return watchedThread.load() != 0 && watchedThread.load() == GetCurrentThreadId(); }

bool FailsNow() {
    long left = allowedBeforeFailure.load();
    if (left < 0) return false;
    allowedBeforeFailure.store(left - 1);
    if (left > 0) return false;
    failed.store(true);
    return true;
}

}  // namespace

namespace fixtures {

AllocationProbe::AllocationProbe() {
    outstanding.store(0);
    allowedBeforeFailure.store(-1);
    failed.store(false);
    watchedThread.store(GetCurrentThreadId());
}

AllocationProbe::~AllocationProbe() {
    watchedThread.store(0);
    allowedBeforeFailure.store(-1);
}

long AllocationProbe::Outstanding() const { return outstanding.load(); }

void AllocationProbe::FailAfter(long allowed) {
    failed.store(false);
    allowedBeforeFailure.store(allowed);
}

bool AllocationProbe::Failed() const { return failed.load(); }

}  // namespace fixtures

// The program's allocator, on the process heap so that the compiler sees no
// malloc paired with a delete.
void* operator new(std::size_t size) {
    const bool watched = Watched();
    if (watched && FailsNow()) throw std::bad_alloc();
    void* block = HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
    if (!block) throw std::bad_alloc();
    if (watched) outstanding.fetch_add(1);
    return block;
}

void operator delete(void* block) noexcept {
    if (!block) return;
    if (Watched()) outstanding.fetch_sub(1);
    HeapFree(GetProcessHeap(), 0, block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
