// The fs tests' program allocator (tests/fs/nt/out_of_memory_test.cpp) can
// be made to fail: the allocation after `allocations_left()` more fails with
// std::bad_alloc and sets it back to -1 (none fails), so that clean-up can
// allocate again.  Every block it hands out is followed by bytes that are
// not 0.
#pragma once

#include <atomic>

std::atomic<long>& allocations_left();
