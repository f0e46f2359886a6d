// Counts, and makes fail, the allocations that one thread makes through the
// global operator new: for tests that must show a block freed, or nothing
// lost when memory runs out.  The core's test program replaces the global
// operator new and delete for this (allocation_probe.cpp).
#pragma once

namespace fixtures {

// Watches the calling thread's allocations for the object's life; other
// threads' allocations are not seen.  One probe at a time.
class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    // Blocks allocated less blocks freed since the probe began.
    long Outstanding() const;
    // The next `allowed` allocations succeed and the one after throws
    // std::bad_alloc; those after it succeed again.  -1: none fails.
    void FailAfter(long allowed);
    // Whether the allocation made to fail by FailAfter was reached.
    bool Failed() const;
};

}  // namespace fixtures
