// The folders' operations when memory runs out, those of both flavours and
// the NT folder's own: every allocation of an operation is made to fail in
// turn, and the operation must report through its slot (out of memory)
// instead of letting std::bad_alloc escape.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "fs/backup/restore_stream.h"
#include "fs/nt/network.h"
#include "fs/nt/security_blob.h"
#include "fs/nt/winnt_control.h"
#include "fs/nt/winnt_dir.h"
#include "fs/nt/winnt_iterator.h"
#include "fs/win9x/win9x_dir.h"
#include "tests/fs/backup/backup_stream_fakes.h"
#include "tests/fs/failing_allocator.h"
#include "tests/fs/win32_fixtures.h"

// Counter shared by operator new and FailEachAllocation. A negative value means no failure is
// armed. A value k >= 0 lets k more allocations succeed and makes the next one throw. For example,
// with 2: the first new takes it to 1, the second to 0, and the third sees 0, takes it to -1 and
// throws. It is a function-local static, so operator new can reach it during static initialization
// without depending on the order in which files are initialized.
std::atomic<long>& allocations_left() {
    static std::atomic<long> left{-1};
    return left;
}

// The program's allocator, on the process heap so that the compiler sees no
// malloc paired with a delete.  Each block is followed by bytes that are
// not 0, so that text read past a block's end finds no terminator there.
void* operator new(std::size_t size) {
    std::atomic<long>& left = allocations_left();
    long now = left.load();
    // Decrements only while the counter is at least 0, so once it reaches -1 it stays there and
    // later allocations succeed. compare_exchange_weak reloads `now` when it fails, and that
    // includes spurious failures, so the loop retries with the current value.
    while (now >= 0 && !left.compare_exchange_weak(now, now - 1)) {
    }
    // Only the single allocation that finds 0 fails; the counter it leaves is -1, which
    // FailEachAllocation reads as the failure having been reached.
    if (now == 0) throw std::bad_alloc();
    constexpr std::size_t kTail = 8;
    // Guards size + kTail against wrapping: a size such as SIZE_MAX - 3 would otherwise ask
    // HeapAlloc for a tiny block.
    if (size > SIZE_MAX - kTail) throw std::bad_alloc();
    // With flags 0, HeapAlloc returns null on failure instead of raising, and that null falls
    // through to the throw below.
    if (void* block = HeapAlloc(GetProcessHeap(), 0, size + kTail)) {
        std::memset(static_cast<unsigned char*>(block) + size, 0xAB, kTail);
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    // Frees on the same process heap that operator new used; a null pointer is ignored, as the
    // standard requires of operator delete.
    if (block) HeapFree(GetProcessHeap(), 0, block);
}
// The sized form forwards so both forms of delete release blocks the same way.
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

using fs_fixtures::CodeOf;

// Runs `operation` on a fresh `prepare()` once per allocation it makes,
// that allocation failing; each such run must report out of memory (the
// operation answers the code it left).  Answers how many runs there were.
template <class Prepare, class Operation>
int FailEachAllocation(Prepare prepare, Operation operation) {
    // Counts the runs in which the armed allocation was actually reached. For an operation that
    // makes 3 allocations, k = 0, 1 and 2 each fail one and give 3. At k = 3 nothing fails, and
    // the loop stops.
    int failed = 0;
    for (long k = 0; k < 100000; ++k) {
        // prepare runs before the counter is armed, so its own allocations never fail.
        auto state = prepare();
        allocations_left() = k;
        bool threw = false;
        uint32_t code = 0;
        try {
            code = operation(*state);
        } catch (...) {
            threw = true;
        }
        // The counter only falls below 0 when allocation k was made and failed. If it is still at
        // least 0, the operation made k allocations or fewer, every allocation has had its turn,
        // and the loop stops.
        const bool reached = allocations_left().load() < 0;
        // Disarmed before the gtest checks and before `state` is destroyed, so neither the
        // framework's allocations nor the state's frees are affected.
        allocations_left() = -1;
        EXPECT_FALSE(threw) << "allocation " << k;
        // The final run, in which nothing failed, breaks before its code is checked, so an
        // operation's success code is never compared with OutOfMemory. A throw also ends the loop
        // rather than repeating the failure.
        if (!reached || threw) break;
        ++failed;
        EXPECT_EQ(code, Common::OutOfMemory) << "allocation " << k;
    }
    return failed;
}

class OutOfMemoryTest : public fs_fixtures::ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        // f.txt exists before every test; the operations below name it.
        MakeFile(L"f.txt", "x");
    }
    // Gives FailEachAllocation a state to dereference when an operation needs nothing prepared;
    // the int is never read.
    std::unique_ptr<int> Nothing() { return std::make_unique<int>(0); }
};

TEST_F(OutOfMemoryTest, SecurityBlobRequestsReportIt) {
    // An empty blob: what allocates is the request's path.
    const unsigned char empty_blob[16] = {};
    // Value-initialized, so the fields not set below are zero.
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
                                     // When find_by_name cannot allocate, the failure is recorded
                                     // on the folder, so the folder's code is the one returned.
                                     if (!entry) return CodeOf(*folder);
                                     get_security_blob_request get{};
                                     get.code = control_code::get_security_blob;
                                     entry->control(get);
                                     // The blob is released with std::free, which accepts null
                                     // when the request failed before filling it in.
                                     std::free(get.blob);
                                     return CodeOf(*entry);
                                 }),
              0);
}

TEST_F(OutOfMemoryTest, ResolvingAndListingReportIt) {
    // Built outside the runs, so the identifier's own allocation is never one of those made to
    // fail.
    const the_identifier name(L"f.txt");
    EXPECT_GT(FailEachAllocation([&] { return Nothing(); },
                                 [&](int&) {
                                     dir_entry_location where = folder->resolve_link(&name, 0);
                                     // The run owns both results of resolve_link and deletes them
                                     // before returning, so no run leaks into the next; deleting
                                     // null does nothing.
                                     delete static_cast<file_object*>(where.folder);
                                     delete where.identifier;
                                     return CodeOf(*folder);
                                 }),
              0);
    EXPECT_GT(FailEachAllocation([&] { return Nothing(); },
                                 [&](int&) {
                                     file_object_ptr<i_dir::iterator> entries(folder->list_entries());
                                     // owner() is called while the failure is still armed, so any
                                     // allocation it makes is also among those made to fail.
                                     if (entries) entries->owner();
                                     return entries ? CodeOf(*entries) : CodeOf(*folder);
                                 }),
              0);
}

// The same operations on a folder of each flavour.
struct flavour {
    const char* name;
    // Makes the root whose new_dir_object opens the scratch folder for this flavour.
    win32_dir* (*new_root)();
    // When false, operations marked needs_links are skipped for this flavour.
    bool links;  // hard links and junctions
};

class FlavourOutOfMemoryTest : public OutOfMemoryTest, public testing::WithParamInterface<flavour> {
protected:
    void SetUp() override {
        OutOfMemoryTest::SetUp();
        // The root only has to live long enough to open the scratch folder; it is released when
        // SetUp ends, and `folder` is kept.
        file_object_ptr<win32_dir> root(GetParam().new_root());
        ASSERT_TRUE(root);
        folder.reset(root->new_dir_object(scratch.c_str()));
        ASSERT_TRUE(folder);
    }
};

// Two instances: only the "nt" one has links. The name function puts "nt" or "win9x" into each
// test's name.
INSTANTIATE_TEST_SUITE_P(
    Flavours, FlavourOutOfMemoryTest,
    testing::Values(flavour{"nt", []() -> win32_dir* { return new winnt_dir(std::wstring()); }, true},
                    flavour{"win9x", []() -> win32_dir* { return new win9x_dir(std::wstring()); }, false}),
    [](const testing::TestParamInfo<flavour>& info) { return std::string(info.param.name); });

TEST_P(FlavourOutOfMemoryTest, FolderOperationsReportIt) {
    // What the operations need is made again before every run.
    const auto fresh = [&] {
        // Undoes what earlier runs made and remakes what they removed ("gone" for remove_dir,
        // f.txt for delete_file and move), so every run starts from the same folder. Removing
        // something that is absent simply fails and is ignored.
        RemoveDirectoryW((scratch + L"made").c_str());
        RemoveDirectoryW((scratch + L"junction").c_str());
        DeleteFileW((scratch + L"moved.txt").c_str());
        DeleteFileW((scratch + L"link.txt").c_str());
        CreateDirectoryW((scratch + L"gone").c_str(), nullptr);
        MakeFile(L"f.txt", "x");
        return Nothing();
    };
    // The folder's code, once what the operation made is gone.
    const auto answer = [&](file_object* made = nullptr) {
        // Deletes the object the operation returned, possibly null, before reading the folder's
        // code, so nothing stays open across runs.
        delete made;
        return CodeOf(*folder);
    };
    const struct {
        const char* name;
        bool needs_links;
        std::function<uint32_t()> run;
    } operations[] = {
        {"open_file_by_name", false, [&] { return answer(folder->open_file_by_name(L"f.txt", true)); }},
        {"create_file", false, [&] { return answer(folder->create_file(L"new.txt", false, nullptr)); }},
        {"open_dir_by_name", false, [&] { return answer(folder->open_dir_by_name(L"sub")); }},
        {"open_path_parent", false,
         [&] {
             const wchar_t* path = L"sub\\x.txt";
             return answer(folder->open_path_parent(&path));
         }},
        {"open_special_dir(temp)", false, [&] { return answer(folder->open_special_dir(entry_kind::temp)); }},
        {"open_special_dir(computer)", false, [&] { return answer(folder->open_special_dir(entry_kind::computer)); }},
        {"create_dir", false,
         [&] {
             folder->create_dir(L"made", nullptr);
             return answer();
         }},
        {"remove_dir", false,
         [&] {
             folder->remove_dir(L"gone");
             return answer();
         }},
        {"delete_file", false,
         [&] {
             folder->delete_file(L"f.txt");
             return answer();
         }},
        {"set_attributes", false,
         [&] {
             folder->set_attributes(L"f.txt", FILE_ATTRIBUTE_NORMAL);
             return answer();
         }},
        {"move", false,
         [&] {
             folder->move(L"f.txt", L"moved.txt");
             return answer();
         }},
        {"disk_space", false,
         [&] {
             // The outputs are not read; only the code the call leaves on the folder matters.
             uint64_t total, total_free, available;
             folder->disk_space(&total, &total_free, &available);
             return answer();
         }},
        {"volume_label", false,
         [&] {
             wchar_t label[64];
             // The buffer's length in characters is passed with it.
             folder->volume_label(label, 64);
             return answer();
         }},
        {"control(GFST)", false,
         [&] {
             file_system_name_request request{};
             request.code = control_code::get_file_system_name;
             folder->control(request);
             return answer();
         }},
        {"create_hard_link", true,
         [&] {
             folder->create_hard_link(L"link.txt", L"f.txt");
             return answer();
         }},
        {"create_junction", true,
         [&] {
             folder->create_junction(L"junction", L"C:\\", 0, 0);
             return answer();
         }},
    };
    for (const auto& operation : operations) {
        // Hard links and junctions are run only for the flavour that supports them.
        if (operation.needs_links && !GetParam().links) continue;
        SCOPED_TRACE(operation.name);
        EXPECT_GT(FailEachAllocation(fresh, [&](int&) { return operation.run(); }), 0);
    }
    // No half-made junction stays behind.
    allocations_left() = -1;
    EXPECT_EQ(GetFileAttributesW((scratch + L"junction").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The iterators and the operations that make them; the entries' names are
// too long to be kept in a string's own room.
TEST_P(FlavourOutOfMemoryTest, ListingAndFindingReportIt) {
    // Two long names make listing and finding copy entry names that do not fit a string's inline
    // room, which adds allocations to fail.
    for (const wchar_t* name :
         {L"a name longer than a short string 1.txt", L"a name longer than a short string 2.txt"})
        MakeFile(name, "x");
    const the_identifier entry(L"f.txt", "f.txt", 6);
    const struct {
        const char* name;
        std::function<uint32_t()> run;
    } operations[] = {
        {"list_entries and next",
         [&] {
             file_object_ptr<i_dir::iterator> entries(folder->list_entries());
             // If list_entries could not allocate, the code is left on the folder, not on an
             // iterator.
             if (!entries) return CodeOf(*folder);
             while (entries->is_ok()) entries->next();
             return CodeOf(*entries);
         }},
        {"find_by_name",
         [&] {
             // Deleting the result right away keeps the runs independent; a null result is deleted
             // harmlessly.
             delete folder->find_by_name(L"f.txt");
             return CodeOf(*folder);
         }},
        {"find_by_identifier",
         [&] {
             delete folder->find_by_identifier(&entry);
             return CodeOf(*folder);
         }},
        {"self_entry",
         [&] {
             delete folder->self_entry();
             return CodeOf(*folder);
         }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        EXPECT_GT(FailEachAllocation([&] { return Nothing(); }, [&](int&) { return operation.run(); }), 0);
    }
}

// Answer ERROR_NO_NETWORK whatever the arguments, so connect_network reaches its connection call
// without a real network, and the allocations made on the way are what the test checks.
DWORD WINAPI NoNetwork(HWND, LPNETRESOURCEW, LPCWSTR, LPCWSTR, DWORD) { return ERROR_NO_NETWORK; }
DWORD WINAPI NoAnsiNetwork(HWND, LPNETRESOURCEA, LPCSTR, LPCSTR, DWORD) { return ERROR_NO_NETWORK; }

// Connecting a share, of each flavour; the connection call is played, as
// this system has no network.
TEST_F(OutOfMemoryTest, ConnectingReportsIt) {
    // The replacements are held in locals so they remain in place for the whole test.
    auto wide = fs_fixtures::replace_entry(network_entry().add_connection3, &NoNetwork);
    auto ansi = fs_fixtures::replace_entry(win9x_entry().add_connection3, &NoAnsiNetwork);
    winnt_dir share(L"\\\\server\\share\\");
    win9x_dir ansi_share(L"\\\\server\\share\\");
    for (win32_dir* connected : {static_cast<win32_dir*>(&share), static_cast<win32_dir*>(&ansi_share)}) {
        // The trace label is chosen by comparing addresses with the two objects.
        SCOPED_TRACE(connected == &share ? "nt" : "win9x");
        EXPECT_GT(FailEachAllocation([&] { return Nothing(); },
                                     [&](int&) {
                                         connected->connect_network(L"user", L"secret", nullptr);
                                         return CodeOf(*connected);
                                     }),
                  0);
    }
}

// An identifier whose name cannot be held is null, never the empty one,
// which names no entry.
TEST_F(OutOfMemoryTest, EntryIdentifiersAreNullWithoutMemory) {
    MakeFile(L"a name longer than a short string.txt", "x");
    std::string pattern;
    win9x_dir ansi_folder(scratch);
    // ansi_path fills `pattern` with the name in ANSI form; the iterator below is built on it.
    ASSERT_TRUE(ansi_folder.ansi_path(pattern, L"a name longer than a short string.txt"));
    win9x_dir::iterator ansi_entry(ansi_folder, pattern);
    winnt_dir::share_iterator share(L"\\\\?\\UNC\\server\\share");
    win9x_dir::share_iterator ansi_share("\\\\server\\share");
    winnt_dir::volume_self_iterator volume(L"Volume{0}", entry_kind::fixed_drive);
    // Four kinds of iterator are checked alike through the base interface; each must be positioned
    // on an entry before its identifier is asked for.
    i_dir::iterator* const entries[] = {&ansi_entry, &share, &ansi_share, &volume};
    for (i_dir::iterator* entry : entries) {
        ASSERT_TRUE(entry->is_ok());
        EXPECT_GT(FailEachAllocation([&] { return Nothing(); },
                                     [&](int&) -> uint32_t {
                                         std::unique_ptr<file_identifier> identifier(entry->identifier());
                                         // A null identifier is mapped to OutOfMemory, so each
                                         // failing run passes only if identifier() returns null. A
                                         // non-null result gives 0 and fails the check.
                                         return identifier ? 0u : static_cast<uint32_t>(Common::OutOfMemory);
                                     }),
                  0);
    }
}

TEST_F(OutOfMemoryTest, NamesThatCannotBeComparedAreUnequal) {
    EXPECT_GT(FailEachAllocation([&] { return Nothing(); },
                                 [&](int&) {
                                     // Names longer than a string holds in place.
                                     const bool equal = folder->names_equal(L"abcdefghijkl", L"ABCDEFGHIJKL", 12);
                                     return equal ? 0u : static_cast<uint32_t>(Common::OutOfMemory);
                                 }),
              0);
}

// The 9x folder's comparisons check that each conversion to the ANSI code
// page is exact, which allocates: they answer "no match" and report it.
TEST_F(OutOfMemoryTest, AnsiNamesThatCannotBeComparedReportIt) {
    win9x_dir ansi_folder(scratch);
    const the_identifier a(L"abcdefghijkl"), b(L"ABCDEFGHIJKL");
    const struct {
        const char* name;
        std::function<bool()> matches;
    } comparisons[] = {
        {"names_equal", [&] { return ansi_folder.names_equal(L"abcdefghijkl", L"ABCDEFGHIJKL", 12); }},
        {"compare_identifiers", [&] { return ansi_folder.compare_identifiers(&a, &b) == 0; }},
    };
    for (const auto& comparison : comparisons) {
        SCOPED_TRACE(comparison.name);
        // Checked with memory available, so a false answer in the runs below comes only from the
        // failed allocation.
        EXPECT_TRUE(comparison.matches());
        EXPECT_GT(FailEachAllocation([&] { return Nothing(); },
                                     [&](int&) {
                                         // Clears the code left by earlier runs, so the code read
                                         // afterwards comes from this comparison alone. A true
                                         // answer yields 0 and fails the check.
                                         ansi_folder.clear_error();
                                         return comparison.matches() ? 0u : CodeOf(ansi_folder);
                                     }),
                  0);
    }
}

TEST_F(OutOfMemoryTest, RestoreReportsIt) {
    using namespace backup_fakes;
    fake_system system;
    fake_backup_calls calls(system);
    // A new container is built, unarmed, for each run, so no run sees what an earlier restore did
    // to it.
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
                                     // The container belongs to the run's state and outlives the
                                     // control call.
                                     request.parameters.container.restore = &container;
                                     request.name = L"restored.txt";
                                     folder->control(request);
                                     return CodeOf(*folder);
                                 }),
              0);
}

}  // namespace
