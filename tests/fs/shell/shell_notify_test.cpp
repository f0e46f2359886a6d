#include <gtest/gtest.h>
#include <process.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sync/thread.h"
#include "fs/shell/shell_dir.h"
#include "fs/shell/shell_globals.h"
#include "fs/shell/shell_library.h"
#include "fs/shell/shell_notify.h"
#include "fs/watch/change_watcher.h"
#include "tests/fs/failing_allocator.h"
#include "tests/fs/shell/shell_fixtures.h"

namespace {

using shell_fixtures::ShellTest;
using shell_fixtures::WriteTestFile;

class RecordingCallback : public dir_change_callback {
public:
    RecordingCallback() : event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~RecordingCallback() override { CloseHandle(event); }

    void on_change(i_dir* folder) override {
        paths.push_back(folder->system_path());
        SetEvent(event);
    }

    std::vector<std::wstring> paths;
    HANDLE event;
};

// Every callback is released by the test's own reference at the end.
struct callback_release {
    void operator()(dir_change_callback* callback) const { callback->release(); }
};
using callback_ptr = std::unique_ptr<RecordingCallback, callback_release>;

// Stands in for the shell's registration: remembers the window and the
// message of each registration.
struct FakeRegistrations {
    static inline std::vector<UINT> messages;
    static inline std::vector<ULONG> deregistered;
    static inline HWND window;
    static inline ULONG last_id;
    static inline bool refuse;

    static ULONG WINAPI Register(HWND to, int, LONG, UINT message, int, const SHChangeNotifyEntry*) {
        if (refuse) return 0;
        window = to;
        messages.push_back(message);
        return ++last_id;
    }
    static BOOL WINAPI Deregister(ULONG id) {
        deregistered.push_back(id);
        return TRUE;
    }
};

// Registrations go to the fake, and notifications are sent as the shell
// sends them without its lock: the item pair in wParam, the event in lParam.
class FakeNotifyTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        saved = shell_calls;
        shell_calls.SHChangeNotifyRegister = &FakeRegistrations::Register;
        shell_calls.SHChangeNotifyDeregister = &FakeRegistrations::Deregister;
        shell_calls.SHChangeNotification_Lock = nullptr;
        shell_calls.SHChangeNotification_Unlock = nullptr;
        FakeRegistrations::messages.clear();
        FakeRegistrations::deregistered.clear();
        FakeRegistrations::refuse = false;
    }
    void TearDown() override {
        ShellTest::TearDown();
        shell_calls = saved;
    }

    file_object_ptr<i_dir> OpenScratch() { return file_object_ptr<i_dir>(folder->open_dir_by_name(L".")); }

    // The absolute list of an entry of the scratch folder.
    item_id_bytes ListOf(const wchar_t* name) {
        file_object_ptr<i_dir::iterator> found(folder->find_by_name(name));
        EXPECT_TRUE(found);
        if (!found) return item_id_bytes();
        std::unique_ptr<file_identifier> identifier(found->identifier());
        const ITEMIDLIST* list = folder->item_id_list(identifier.get(), false);
        return item_id_bytes(reinterpret_cast<const char*>(list), item_id_list_size(list));
    }

    static void Notify(LONG event, const item_id_bytes& item) {
        ITEMIDLIST* pair[2] = {reinterpret_cast<ITEMIDLIST*>(const_cast<char*>(item.data())), nullptr};
        SendMessageW(FakeRegistrations::window, FakeRegistrations::messages.back(), reinterpret_cast<WPARAM>(pair),
                     event);
    }

    // As Notify, without waiting for the notification thread; the pair
    // stays valid until the next post.
    static void Post(LONG event, const item_id_bytes& item) {
        static item_id_bytes posted;
        static ITEMIDLIST* pair[2];
        posted = item;
        pair[0] = reinterpret_cast<ITEMIDLIST*>(posted.data());
        PostMessageW(FakeRegistrations::window, FakeRegistrations::messages.back(), reinterpret_cast<WPARAM>(pair),
                     event);
    }

    static item_id_bytes OwnList(i_dir& watched) {
        const ITEMIDLIST* own = watched.item_id_list(nullptr, false);
        return item_id_bytes(reinterpret_cast<const char*>(own), item_id_list_size(own));
    }

    static UINT LastMessage() { return FakeRegistrations::messages.back(); }

    shell_entry_points saved;
};

TEST_F(FakeNotifyTest, EachCallbackGetsTheLowestFreeMessage) {
    callback_ptr a(new RecordingCallback), b(new RecordingCallback), c(new RecordingCallback);
    auto first = OpenScratch(), second = OpenScratch(), third = OpenScratch(), fourth = OpenScratch();

    first->watch(a.get());
    ASSERT_TRUE(first->is_ok()) << std::hex << first->last_error.Code();
    EXPECT_EQ(LastMessage(), 1024u);
    second->watch(b.get());
    EXPECT_EQ(LastMessage(), 1025u);
    third->watch(a.get());
    EXPECT_EQ(LastMessage(), 1024u);
    EXPECT_EQ(a->references(), 2);  // one node, one reference

    // Watching again with the same callback keeps the registration.
    const size_t registrations = FakeRegistrations::messages.size();
    second->watch(b.get());
    EXPECT_TRUE(second->is_ok());
    EXPECT_EQ(FakeRegistrations::messages.size(), registrations);
    EXPECT_TRUE(FakeRegistrations::deregistered.empty());

    // The node of 1024 lives while one of its folders is watched.
    first->watch(nullptr);
    EXPECT_EQ(FakeRegistrations::deregistered.size(), 1u);
    fourth->watch(c.get());
    EXPECT_EQ(LastMessage(), 1026u);
    third.reset();
    EXPECT_EQ(a->references(), 1);
    first->watch(c.get());
    EXPECT_EQ(LastMessage(), 1026u);
    second->watch(a.get());
    EXPECT_EQ(LastMessage(), 1024u);
    EXPECT_EQ(b->references(), 1);
}

TEST_F(FakeNotifyTest, RefusedRegistrationLeavesNothingBehind) {
    callback_ptr a(new RecordingCallback), b(new RecordingCallback);
    auto watched = OpenScratch();
    FakeRegistrations::refuse = true;
    watched->watch(a.get());
    EXPECT_EQ(watched->last_error.Code(), Common::OpenError);
    EXPECT_EQ(a->references(), 1);

    FakeRegistrations::refuse = false;
    watched->watch(b.get());
    EXPECT_TRUE(watched->is_ok());
    EXPECT_EQ(LastMessage(), 1024u);
}

TEST_F(FakeNotifyTest, ChangeIsReportedOncePerFolderUntilRearmed) {
    WriteTestFile(scratch + L"one.txt", "1");
    WriteTestFile(scratch + L"two.txt", "2");
    callback_ptr callback(new RecordingCallback);
    auto watched = OpenScratch();
    watched->watch(callback.get());
    ASSERT_TRUE(watched->is_ok());

    Notify(SHCNE_CREATE, ListOf(L"one.txt"));
    Notify(SHCNE_UPDATEITEM, ListOf(L"two.txt"));
    EXPECT_EQ(callback->paths, std::vector<std::wstring>{scratch});

    watched->rearm_watch();
    Notify(SHCNE_CREATE, ListOf(L"two.txt"));
    EXPECT_EQ(callback->paths, (std::vector<std::wstring>{scratch, scratch}));
}

TEST_F(FakeNotifyTest, EventsNameTheItemOrItsFolder) {
    ASSERT_TRUE(CreateDirectoryW((scratch + L"sub").c_str(), nullptr));
    WriteTestFile(scratch + L"gone.txt", "x");
    const item_id_bytes gone = ListOf(L"gone.txt");
    ASSERT_TRUE(DeleteFileW((scratch + L"gone.txt").c_str()));
    callback_ptr callback(new RecordingCallback);
    auto watched = OpenScratch();
    watched->watch(callback.get());
    ASSERT_TRUE(watched->is_ok());

    Notify(SHCNE_ATTRIBUTES, ListOf(L"sub"));  // concerns no folder
    Notify(SHCNE_UPDATEDIR, ListOf(L"sub"));
    Notify(SHCNE_DELETE, gone);
    watched->rearm_watch();
    Notify(SHCNE_MKDIR, ListOf(L"sub"));
    EXPECT_EQ(callback->paths, (std::vector<std::wstring>{scratch + L"sub\\", scratch, scratch}));
}

// A file that gives way to a folder of its name: the shell's comparison of
// lists goes by names, so both lists name the same place.
TEST_F(FakeNotifyTest, AFolderThatCouldNotBeOpenedIsReportedAgain) {
    WriteTestFile(scratch + L"thing", "x");
    const item_id_bytes as_file = ListOf(L"thing");
    callback_ptr callback(new RecordingCallback);
    auto watched = OpenScratch();
    watched->watch(callback.get());
    ASSERT_TRUE(watched->is_ok());

    Notify(SHCNE_UPDATEDIR, as_file);
    if (!callback->paths.empty()) GTEST_SKIP() << "IShellFolder::BindToObject opens a file as a folder";
    ASSERT_TRUE(DeleteFileW((scratch + L"thing").c_str()));
    ASSERT_TRUE(CreateDirectoryW((scratch + L"thing").c_str(), nullptr));
    Notify(SHCNE_UPDATEDIR, ListOf(L"thing"));
    EXPECT_EQ(callback->paths, std::vector<std::wstring>{scratch + L"thing\\"});
}

// A receiver that never re-arms keeps each reported folder pending.
TEST_F(FakeNotifyTest, PendingChangesAreBounded) {
    constexpr size_t kFolders = 100;
    std::vector<item_id_bytes> lists;
    for (size_t n = 0; n < kFolders; ++n) {
        const std::wstring name = L"d" + std::to_wstring(n);
        ASSERT_TRUE(CreateDirectoryW((scratch + name).c_str(), nullptr));
        lists.push_back(ListOf(name.c_str()));
    }
    callback_ptr callback(new RecordingCallback);
    auto watched = OpenScratch();
    watched->watch(callback.get());
    ASSERT_TRUE(watched->is_ok());

    for (const item_id_bytes& list : lists) Notify(SHCNE_UPDATEDIR, list);
    EXPECT_GT(callback->paths.size(), 1u);
    EXPECT_LT(callback->paths.size(), kFolders);

    // However many of its subfolders wait, the watched folder's own change
    // is reported.
    WriteTestFile(scratch + L"late.txt", "x");
    Notify(SHCNE_CREATE, ListOf(L"late.txt"));
    ASSERT_FALSE(callback->paths.empty());
    EXPECT_EQ(callback->paths.back(), scratch);
}

// Numbers from WM_APP on belong to the program, and from 0xC000 on to
// registered messages.
TEST_F(FakeNotifyTest, MessageNumbersEndBeforeTheApplicationsRange) {
    struct quiet_callback : dir_change_callback {
        void on_change(i_dir*) override {}
    };
    struct quiet_release {
        void operator()(dir_change_callback* callback) const { callback->release(); }
    };
    constexpr UINT kNumbers = WM_APP - WM_USER;
    std::vector<std::unique_ptr<quiet_callback, quiet_release>> callbacks;
    std::vector<file_object_ptr<i_dir>> watched;
    for (UINT n = 0; n <= kNumbers; ++n) {
        callbacks.emplace_back(new quiet_callback);
        watched.push_back(OpenScratch());
        watched.back()->watch(callbacks.back().get());
        if (n < kNumbers) {
            ASSERT_TRUE(watched.back()->is_ok()) << n;
        }
    }
    EXPECT_EQ(watched.back()->last_error.Code(), Common::OpenError);
    EXPECT_EQ(LastMessage(), WM_APP - 1);
    EXPECT_EQ(FakeRegistrations::messages.size(), kNumbers);
    EXPECT_EQ(callbacks.back()->references(), 1);
    watched.clear();
}

// The thread that binds the changed folders and runs the callbacks has COM.
TEST_F(FakeNotifyTest, CallbacksRunWithCom) {
    struct com_probe : RecordingCallback {
        void on_change(i_dir* folder) override {
            result = shell_calls.CoInitialize(nullptr);
            if (SUCCEEDED(result)) shell_calls.CoUninitialize();
            RecordingCallback::on_change(folder);
        }
        HRESULT result = E_PENDING;
    };
    std::unique_ptr<com_probe, callback_release> callback(new com_probe);
    auto watched = OpenScratch();
    watched->watch(callback.get());
    ASSERT_TRUE(watched->is_ok());
    const ITEMIDLIST* own = watched->item_id_list(nullptr, false);
    Notify(SHCNE_UPDATEDIR, item_id_bytes(reinterpret_cast<const char*>(own), item_id_list_size(own)));
    ASSERT_EQ(callback->paths.size(), 1u);
    EXPECT_EQ(callback->result, S_FALSE);  // already initialised on that thread
}

TEST_F(FakeNotifyTest, StoppingEndsTheThreadAndAWatchStartsItAgain) {
    callback_ptr callback(new RecordingCallback);
    auto watched = OpenScratch();
    watched->watch(callback.get());
    ASSERT_TRUE(watched->is_ok());
    const HWND first_window = FakeRegistrations::window;
    ASSERT_TRUE(IsWindow(first_window));
    watched->watch(nullptr);

    stop_shell_notifications();
    EXPECT_FALSE(IsWindow(first_window));

    watched->watch(callback.get());
    ASSERT_TRUE(watched->is_ok());
    EXPECT_TRUE(IsWindow(FakeRegistrations::window));
    const ITEMIDLIST* own = watched->item_id_list(nullptr, false);
    Notify(SHCNE_UPDATEDIR, item_id_bytes(reinterpret_cast<const char*>(own), item_id_list_size(own)));
    EXPECT_EQ(callback->paths, std::vector<std::wstring>{scratch});
}

// A notification thread that ends before its window names why: its exit
// code, the failing call's error, is the failure's cause.
unsigned __stdcall EndOutOfMemory(void*) { return ERROR_NOT_ENOUGH_MEMORY; }

uintptr_t StartThreadEndingOutOfMemory(void* security, unsigned stackSize, unsigned(__stdcall*)(void*), void*,
                                       unsigned flags, unsigned* threadId) {
    return _beginthreadex(security, stackSize, EndOutOfMemory, nullptr, flags, threadId);
}

TEST_F(FakeNotifyTest, AThreadEndingWithoutItsWindowGivesItsError) {
    stop_shell_notifications();
    const Common::ThreadStartCalls starts = Common::TheThreadStartCalls;
    Common::TheThreadStartCalls.BeginThread = &StartThreadEndingOutOfMemory;
    callback_ptr callback(new RecordingCallback);
    auto watched = OpenScratch();
    watched->watch(callback.get());
    Common::TheThreadStartCalls = starts;
    ASSERT_EQ(watched->last_error.Code(), Common::OpenError);
    const Common::Error cause = watched->last_error.GetCause();
    ASSERT_EQ(cause.Code(), Common::Win32);
    EXPECT_EQ(cause.Record()->size, 0x80070008u);  // ERROR_NOT_ENOUGH_MEMORY

    watched->watch(callback.get());  // a real thread this time
    EXPECT_TRUE(watched->is_ok()) << std::hex << watched->last_error.Code();
}

DWORD WINAPI RunAndDelete(void* argument) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return 0;
}

// Runs `body` on a thread of its own; false when it has not ended within
// `milliseconds` (it is left waiting for whatever holds it).
bool EndsWithin(DWORD milliseconds, std::function<void()> body) {
    auto* work = new std::function<void()>(std::move(body));
    const HANDLE thread = CreateThread(nullptr, 0, RunAndDelete, work, 0, nullptr);
    if (!thread) return false;
    const bool ended = WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

// Memory that runs out on the notification thread, at each of its
// allocations in turn: the change is lost, never the thread, the lock or
// the process, and the next re-arm reports it.
TEST_F(FakeNotifyTest, AChangeLostForWantOfMemoryIsReportedByTheNextRearm) {
    struct counting_callback : dir_change_callback {
        void on_change(i_dir*) override { ++calls; }  // allocates nothing
        std::atomic<int> calls{0};
    };
    std::unique_ptr<counting_callback, callback_release> callback(new counting_callback);
    auto watched = OpenScratch();
    watched->watch(callback.get());
    ASSERT_TRUE(watched->is_ok());
    const item_id_bytes own = OwnList(*watched);

    int lost = 0;
    bool delivered = false;  // once every allocation is granted
    for (long k = 0; k < 100; ++k) {
        const int calls = callback->calls;
        allocations_left() = k;
        Notify(SHCNE_UPDATEDIR, own);
        const bool reached = allocations_left().load() < 0;
        allocations_left() = -1;
        ASSERT_TRUE(EndsWithin(5000, [&] { watched->rearm_watch(); })) << "allocation " << k << ": the lock is held";
        if (!reached) {
            EXPECT_EQ(callback->calls, calls + 1);
            EXPECT_TRUE(watched->is_ok()) << std::hex << watched->last_error.Code();
            delivered = true;
            break;
        }
        ++lost;
        EXPECT_EQ(callback->calls, calls) << "allocation " << k;
        EXPECT_EQ(watched->last_error.Code(), Common::OutOfMemory) << "allocation " << k;
        watched->take_error();
    }
    EXPECT_TRUE(delivered) << "a change still lost after 100 allocations";
    EXPECT_GE(lost, 2);  // the folder's list and its pending entry at least

    // Reported once: the next re-arm after a delivered change says nothing.
    Notify(SHCNE_UPDATEDIR, own);
    watched->rearm_watch();
    EXPECT_TRUE(watched->is_ok());
}

// A callback that has not returned when the exit's wait for the thread
// ends: the shell objects it may still use stay, and it finishes with them.
TEST_F(FakeNotifyTest, ACallbackOutlivingTheStopKeepsTheShellObjects) {
    struct blocking_callback : RecordingCallback {
        void on_change(i_dir* folder) override {
            SetEvent(entered);
            WaitForSingleObject(go_on, 20000);
            file_object_ptr<i_dir> parent(folder->open_dir_by_name(L".."));
            parent_opened = static_cast<bool>(parent);
            RecordingCallback::on_change(folder);
        }
        HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE go_on = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool parent_opened = false;
    };
    std::unique_ptr<blocking_callback, callback_release> callback(new blocking_callback);
    auto watched = OpenScratch();
    watched->watch(callback.get());
    ASSERT_TRUE(watched->is_ok());
    Post(SHCNE_UPDATEDIR, OwnList(*watched));
    ASSERT_EQ(WaitForSingleObject(callback->entered, 5000), WAIT_OBJECT_0);

    const DWORD patience = notification_stop_patience;
    notification_stop_patience = 100;
    release_shell_globals();
    notification_stop_patience = patience;
    EXPECT_TRUE(shell_desktop_folder());
    EXPECT_TRUE(shell_allocator());

    SetEvent(callback->go_on);
    ASSERT_EQ(WaitForSingleObject(callback->event, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(callback->parent_opened);
    EXPECT_EQ(callback->paths, std::vector<std::wstring>{scratch});
    EXPECT_TRUE(stop_shell_notifications());  // the thread ends once the callback has returned
    watched.reset();
    CloseHandle(callback->entered);
    CloseHandle(callback->go_on);
    // The shell again, as the tests that follow expect it.
    release_shell_globals();
    EXPECT_TRUE(shell_root_dir());
}

// The shell itself: a change announced in this process reaches the
// callback on the notification thread, through the shell's own delivery.
// The folder announces its own update by its item ids: Wine matches a
// folder watched without its subfolders only against the changed item
// itself, and the ids it makes from a path cannot be bound.
TEST_F(ShellTest, ShellAnnouncedUpdateReportsTheFolder) {
    callback_ptr callback(new RecordingCallback);
    file_object_ptr<i_dir> watched(folder->open_dir_by_name(L"."));
    watched->watch(callback.get());
    ASSERT_TRUE(watched->is_ok()) << std::hex << watched->last_error.Code();

    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_IDLIST, watched->item_id_list(nullptr, false), nullptr);
    ASSERT_EQ(WaitForSingleObject(callback->event, 20000), WAIT_OBJECT_0);
    watched->watch(nullptr);
    EXPECT_EQ(callback->paths, std::vector<std::wstring>{scratch});
}

}  // namespace
