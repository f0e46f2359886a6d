// The NT folder's operations when memory runs out: every allocation of an
// operation is made to fail in turn, and the operation must report through
// its slot (out of memory) instead of letting std::bad_alloc escape.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "fs/backup/restore_stream.h"
#include "fs/nt/security_blob.h"
#include "fs/nt/winnt_control.h"
#include "fs/nt/winnt_dir.h"
#include "tests/fs/backup/backup_stream_fakes.h"
#include "tests/fs/win32_fixtures.h"

namespace {

// Allocations left before one fails; -1: none fails.  The failing one sets
// it back to -1, so that clean-up can allocate again.
std::atomic<long>& allocations_left() {
    static std::atomic<long> left{-1};
    return left;
}

}  // namespace

// The program's allocator, on the process heap so that the compiler sees no
// malloc paired with a delete.
void* operator new(std::size_t size) {
    std::atomic<long>& left = allocations_left();
    long now = left.load();
    while (now >= 0 && !left.compare_exchange_weak(now, now - 1)) {
    }
    if (now == 0) throw std::bad_alloc();
    if (void* block = HeapAlloc(GetProcessHeap(), 0, size ? size : 1)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

using fs_fixtures::CodeOf;

// Runs `operation` on a fresh `prepare()` once per allocation it makes,
// that allocation failing; answers how many runs reported out of memory.
template <class Prepare, class Operation>
int FailEachAllocation(Prepare prepare, Operation operation) {
    int reported = 0;
    for (long k = 0; k < 100000; ++k) {
        auto state = prepare();
        allocations_left() = k;
        bool threw = false;
        uint32_t code = 0;
        try {
            code = operation(*state);
        } catch (...) {
            threw = true;
        }
        const bool reached = allocations_left().load() < 0;
        allocations_left() = -1;
        EXPECT_FALSE(threw) << "allocation " << k;
        if (code == Common::OutOfMemory) ++reported;
        if (!reached || threw) break;
    }
    return reported;
}

class OutOfMemoryTest : public fs_fixtures::ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        MakeFile(L"f.txt", "x");
    }
    std::unique_ptr<int> Nothing() { return std::make_unique<int>(0); }
};

TEST_F(OutOfMemoryTest, SecurityBlobRequestsReportIt) {
    // An empty blob: what allocates is the request's path.
    const unsigned char empty_blob[16] = {};
    set_security_blob_request set{};
    set.code = control_code::set_security_blob;
    set.name = L"f.txt";
    set.blob = empty_blob;
    set.blob_size = sizeof empty_blob;
    EXPECT_GT(FailEachAllocation([&] { return Nothing(); },
                                 [&](int&) {
                                     folder->control(set);
                                     return CodeOf(*folder);
                                 }),
              0);

    EXPECT_GT(FailEachAllocation([&] { return Nothing(); },
                                 [&](int&) -> uint32_t {
                                     file_object_ptr<i_dir::iterator> entry(folder->find_by_name(L"f.txt"));
                                     if (!entry) return CodeOf(*folder);
                                     get_security_blob_request get{};
                                     get.code = control_code::get_security_blob;
                                     entry->control(get);
                                     std::free(get.blob);
                                     return CodeOf(*entry);
                                 }),
              0);
}

TEST_F(OutOfMemoryTest, ResolvingAndListingReportIt) {
    const the_identifier name(L"f.txt");
    EXPECT_GT(FailEachAllocation([&] { return Nothing(); },
                                 [&](int&) {
                                     dir_entry_location where = folder->resolve_link(&name, 0);
                                     delete static_cast<file_object*>(where.folder);
                                     delete where.identifier;
                                     return CodeOf(*folder);
                                 }),
              0);
    EXPECT_GT(FailEachAllocation([&] { return Nothing(); },
                                 [&](int&) {
                                     file_object_ptr<i_dir::iterator> entries(folder->list_entries());
                                     if (entries) entries->owner();
                                     return entries ? CodeOf(*entries) : CodeOf(*folder);
                                 }),
              0);
}

TEST_F(OutOfMemoryTest, RestoreReportsIt) {
    using namespace backup_fakes;
    fake_system system;
    fake_backup_calls calls(system);
    const auto prepare = [] {
        auto container = std::make_unique<memory_restore_container>();
        container->add_attributes(FILE_ATTRIBUTE_ARCHIVE);
        container->add(4, "plain data");
        container->add_times(1600000000000, 0);
        return container;
    };
    EXPECT_GT(FailEachAllocation(prepare,
                                 [&](memory_restore_container& container) {
                                     restore_item_request request{};
                                     request.code = control_code::restore_item;
                                     request.parameters.container.restore = &container;
                                     request.name = L"restored.txt";
                                     folder->control(request);
                                     return CodeOf(*folder);
                                 }),
              0);
}

}  // namespace
