#include "fs/watch/change_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sync/sync.h"
#include "fs/nt/winnt_dir.h"
#include "tests/fs/failing_allocator.h"
#include "tests/fs/win32_fixtures.h"

namespace {

using fs_fixtures::CodeOf;
using fs_fixtures::LabelOf;

constexpr DWORD kPatience = 10000;  // milliseconds: generous, the machine may be loaded

bool Signalled(HANDLE object) { return WaitForSingleObject(object, kPatience) == WAIT_OBJECT_0; }

// Records each delivery, runs the test's action on the fresh folder, and
// tells the test about each call and about its own end.
class recording_callback : public dir_change_callback {
public:
    using action = std::function<void(win32_dir& fresh)>;

    explicit recording_callback(action on_call = {}, Common::Event* destroyed = nullptr)
        : on_call_(std::move(on_call)), destroyed_(destroyed) {}
    ~recording_callback() override {
        if (destroyed_) destroyed_->Set();
    }

    void on_change(i_dir* folder) override {
        auto* fresh = dynamic_cast<win32_dir*>(folder);
        paths_.push_back(fresh ? fresh->path() : L"(not a Win32 folder)");
        cookies_.push_back(fresh ? fresh->watch_cookie() : 0);
        if (fresh && on_call_) on_call_(*fresh);
        ++calls_;
        called_.Release();
    }

    // Waits for the next call; what it recorded may be read afterwards.
    bool next_call() { return Signalled(called_.Handle()); }
    int calls() const { return calls_.load(); }
    const std::vector<std::wstring>& paths() const { return paths_; }
    const std::vector<uint32_t>& cookies() const { return cookies_; }
    void tell_end_to(Common::Event* destroyed) { destroyed_ = destroyed; }

private:
    action on_call_;
    Common::Event* destroyed_;
    Common::Semaphore called_{0};
    std::atomic<int> calls_{0};
    std::vector<std::wstring> paths_;
    std::vector<uint32_t> cookies_;
};

struct release_callback {
    void operator()(dir_change_callback* callback) const { callback->release(); }
};
using callback_ref = std::unique_ptr<recording_callback, release_callback>;

callback_ref MakeCallback(recording_callback::action on_call = {}, Common::Event* destroyed = nullptr) {
    return callback_ref(new recording_callback(std::move(on_call), destroyed));
}

void Rearm(win32_dir& fresh) { fresh.rearm_watch(); }

// Drops the test's reference and waits for the callback's end: a delivery
// still finishing (the test hears of a call before the worker is done with
// it) and the slot release their references last.
void AwaitEnd(callback_ref& callback) {
    Common::Event destroyed(true, false);
    callback->tell_end_to(&destroyed);
    callback.reset();
    EXPECT_TRUE(Signalled(destroyed.Handle()));
}

// Every test starts and ends with an empty service: cookies count from 1.
class ChangeWatcherTest : public fs_fixtures::ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        ExpectEmptyService();
    }
    void TearDown() override {
        for (HANDLE signal : signals_) CloseHandle(signal);
        ExpectEmptyService();
    }

    static void ExpectEmptyService() {
        const watch_service_state state = watch_state();
        EXPECT_EQ(state.groups, 0u);
        EXPECT_EQ(state.workers, 0u);
        EXPECT_EQ(state.subscribed, 0u);
    }

    // Subscribes with an auto-reset event standing in for the change handle:
    // the service waits on it and closes it, the test signals its own copy.
    uint32_t Subscribe(win32_dir& subscriber, dir_change_callback& callback, HANDLE* signal = nullptr) {
        const HANDLE change = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), change, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
        signals_.push_back(copy);
        if (signal) *signal = copy;
        return watch_update(0, change, &subscriber, &callback);
    }

    static void Unsubscribe(uint32_t cookie) { EXPECT_EQ(watch_update(cookie, nullptr, nullptr, nullptr), 0u); }

    std::vector<HANDLE> signals_;
};

TEST_F(ChangeWatcherTest, CookiesFillGroupsOf63AndStartOverAfterTheLast) {
    callback_ref callback = MakeCallback();
    std::vector<uint32_t> cookies;
    for (uint32_t n = 1; n <= 64; ++n) {
        cookies.push_back(Subscribe(*folder, *callback));
        ASSERT_EQ(cookies.back(), n);
        const watch_service_state state = watch_state();
        EXPECT_EQ(state.groups, n <= 63 ? 1u : 2u) << n;
        EXPECT_EQ(state.workers, state.groups) << n;
    }
    EXPECT_EQ(callback->references(), 65);

    Unsubscribe(2);
    EXPECT_EQ(watch_state().subscribed, 63u);
    EXPECT_EQ(Subscribe(*folder, *callback), 2u);

    for (uint32_t cookie : cookies) Unsubscribe(cookie);
    ExpectEmptyService();
    EXPECT_EQ(callback->references(), 1);

    const uint32_t again = Subscribe(*folder, *callback);
    EXPECT_EQ(again, 1u);
    Unsubscribe(again);
}

TEST_F(ChangeWatcherTest, RequestsWithoutASubscriptionCloseTheHandleAndAnswerZero) {
    callback_ref callback = MakeCallback();
    EXPECT_EQ(watch_update(0, nullptr, folder.get(), callback.get()), 0u);
    const HANDLE orphan = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(watch_update(0, orphan, nullptr, callback.get()), 0u);
    EXPECT_EQ(watch_update(7, nullptr, folder.get(), callback.get()), 0u);  // replace: no such group
    watch_rearm(7);
    EXPECT_EQ(callback->references(), 1);

    const uint32_t cookie = Subscribe(*folder, *callback);
    EXPECT_EQ(watch_update(cookie + 1, nullptr, folder.get(), callback.get()), 0u);  // replace: a free slot
    Unsubscribe(cookie);
    EXPECT_EQ(watch_update(cookie, nullptr, folder.get(), callback.get()), 0u);
    EXPECT_EQ(callback->references(), 1);
}

TEST_F(ChangeWatcherTest, ReplacingKeepsTheCookieAndMovesTheReference) {
    callback_ref first = MakeCallback();
    callback_ref second = MakeCallback();
    HANDLE signal = nullptr;
    const uint32_t cookie = Subscribe(*folder, *first, &signal);
    EXPECT_EQ(first->references(), 2);

    EXPECT_EQ(watch_update(cookie, nullptr, folder.get(), second.get()), cookie);
    EXPECT_EQ(first->references(), 1);
    EXPECT_EQ(second->references(), 2);

    SetEvent(signal);
    ASSERT_TRUE(second->next_call());
    EXPECT_EQ(first->calls(), 0);
    Unsubscribe(cookie);
    AwaitEnd(second);
}

// What a callback does with the fresh folder decides the next delivery.  A
// second, re-arming subscription after it in the same group is the barrier:
// signalled after it, it is served after it whenever it is armed.
TEST_F(ChangeWatcherTest, TheFreshFolderCarriesTheSubscription) {
    struct Case {
        const char* name;
        bool replace;      // the callback swaps in `other` through the fresh folder
        bool unsubscribe;  // the callback ends the subscription through it
        bool rearm;
        int second_calls_first;
        int second_calls_other;
    } const cases[] = {
        {"nothing", false, false, false, 1, 0},
        {"re-arm", false, false, true, 2, 0},
        {"replace and re-arm", true, false, true, 1, 1},
        {"unsubscribe, then re-arm", false, true, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        callback_ref other = MakeCallback(Rearm);
        callback_ref first = MakeCallback([&](win32_dir& fresh) {
            if (c.replace) fresh.watch(other.get());
            if (c.unsubscribe) fresh.watch(nullptr);
            if (c.rearm) fresh.rearm_watch();
        });
        callback_ref barrier = MakeCallback(Rearm);
        HANDLE signal = nullptr;
        HANDLE barrier_signal = nullptr;
        const uint32_t cookie = Subscribe(*folder, *first, &signal);
        const uint32_t barrier_cookie = Subscribe(*folder, *barrier, &barrier_signal);

        SetEvent(signal);
        ASSERT_TRUE(first->next_call());
        EXPECT_EQ(first->cookies()[0], cookie);
        EXPECT_EQ(first->paths()[0], scratch);

        SetEvent(signal);
        SetEvent(barrier_signal);
        ASSERT_TRUE(barrier->next_call());
        EXPECT_EQ(first->calls(), c.second_calls_first);
        EXPECT_EQ(other->calls(), c.second_calls_other);
        if (c.second_calls_other) {
            EXPECT_EQ(other->paths()[0], scratch);
        }

        Unsubscribe(cookie);
        Unsubscribe(barrier_cookie);
        EXPECT_EQ(first->references(), 1);
        EXPECT_EQ(other->references(), 1);
        AwaitEnd(barrier);
        ExpectEmptyService();
    }
}

TEST_F(ChangeWatcherTest, AnEndedSubscriptionKeepsItsSlotUntilTheDeliveryEnds) {
    Common::Event entered(true, false);
    Common::Event proceed(true, false);
    Common::Event destroyed(true, false);
    callback_ref blocking = MakeCallback(
        [&](win32_dir&) {
            entered.Set();
            proceed.Wait(kPatience);
        },
        &destroyed);
    auto* subscriber = new winnt_dir(scratch);
    subscriber->watch(blocking.get());
    ASSERT_EQ(subscriber->watch_cookie(), 1u);
    blocking.reset();  // the service holds the only reference now

    MakeFile(L"new.txt", "x");
    ASSERT_TRUE(Signalled(entered.Handle()));
    delete subscriber;  // ends the subscription while its callback runs
    EXPECT_EQ(watch_state().subscribed, 1u);
    callback_ref other = MakeCallback();
    const uint32_t second = Subscribe(*folder, *other);
    EXPECT_EQ(second, 2u);

    proceed.Set();
    ASSERT_TRUE(Signalled(destroyed.Handle()));  // the slot let its callback go
    EXPECT_EQ(watch_state().subscribed, 1u);
    const uint32_t reused = Subscribe(*folder, *other);
    EXPECT_EQ(reused, 1u);
    Unsubscribe(reused);
    Unsubscribe(second);
}

// A folder whose copies share its hook.  Opened on the test's thread (the
// service's own object) it makes another such folder; opened on any other
// (the worker's fresh folders) it runs the hook's open around the opening.
template <class Hook>
class hooked_dir : public winnt_dir {
public:
    hooked_dir(const std::wstring& path, Hook& hook) : winnt_dir(path), hook_(hook) {}

    win32_dir* new_dir_object(const wchar_t* path) override {
        if (GetCurrentThreadId() == test_thread_)
            return new hooked_dir(this->path(), hook_);  // the service asks for "."
        return hook_.open([&] { return winnt_dir::new_dir_object(path); });
    }

private:
    Hook& hook_;
    const DWORD test_thread_ = GetCurrentThreadId();
};

// Holds the worker between the signal and the start of its delivery, inside
// the opening of the fresh copy.
struct delivery_gate {
    Common::Event entered{true, false};
    Common::Event removed{true, false};
    std::atomic<bool> removal_overtook{false};

    template <class Open>
    win32_dir* open(Open opening) {
        entered.Set();
        // An ending of the subscription may not finish while the worker
        // still reads the slot; waiting for it to prove that costs the
        // correct service this much time.
        removal_overtook = WaitForSingleObject(removed.Handle(), 1000) == WAIT_OBJECT_0;
        return opening();
    }
};
using gated_dir = hooked_dir<delivery_gate>;

struct removal {
    uint32_t cookie;
    delivery_gate* gate;
};

DWORD WINAPI RemoveSubscription(void* argument) {
    const auto* request = static_cast<removal*>(argument);
    watch_update(request->cookie, nullptr, nullptr, nullptr);
    if (request->gate) request->gate->removed.Set();
    return 0;
}

TEST_F(ChangeWatcherTest, EndingASubscriptionWaitsForTheWorkerToLetTheSlotGo) {
    Common::Event destroyed(true, false);
    callback_ref callback = MakeCallback({}, &destroyed);
    delivery_gate gate;
    gated_dir subscriber(scratch, gate);
    HANDLE signal = nullptr;
    removal request{Subscribe(subscriber, *callback, &signal), &gate};
    callback.reset();
    // Keeps the service from ending with the removal, so that an early one
    // shows as a failure rather than as a worker waited for under the lock.
    callback_ref keeper = MakeCallback();
    const uint32_t kept = Subscribe(*folder, *keeper);

    SetEvent(signal);
    ASSERT_TRUE(Signalled(gate.entered.Handle()));
    const HANDLE remover = CreateThread(nullptr, 0, RemoveSubscription, &request, 0, nullptr);
    ASSERT_TRUE(remover);
    ASSERT_TRUE(Signalled(remover));
    CloseHandle(remover);
    EXPECT_FALSE(gate.removal_overtook.load());

    ASSERT_TRUE(Signalled(destroyed.Handle()));  // the delivery ran and then freed the slot
    EXPECT_EQ(watch_state().subscribed, 1u);
    Unsubscribe(kept);
}

// Makes the allocation after `allowed` more fail in the worker's next
// opening of a fresh folder, and tells whether that opening reached it.
struct opening_starver {
    std::atomic<long> allowed{-1};  // -1: the openings are left alone
    Common::Event opened{false, false};
    bool reached = false;

    template <class Open>
    win32_dir* open(Open opening) {
        const long left = allowed.exchange(-1);
        if (left < 0) return opening();
        allocations_left() = left;
        win32_dir* made = opening();
        reached = allocations_left().load() < 0;
        allocations_left() = -1;
        opened.Set();
        return made;
    }
};

// Memory that runs out in the opening of the fresh folder, at each of its
// allocations in turn: the change is lost, the next one is still
// delivered, and the re-arm in that delivery reports the loss, once.
TEST_F(ChangeWatcherTest, AChangeLostForWantOfMemoryIsReportedAndTheFolderStaysWatched) {
    std::vector<uint32_t> rearm_codes;
    callback_ref callback = MakeCallback([&](win32_dir& fresh) {
        fresh.rearm_watch();
        rearm_codes.push_back(CodeOf(fresh));
    });
    opening_starver starver;
    hooked_dir<opening_starver> subscriber(scratch, starver);
    HANDLE signal = nullptr;
    const uint32_t cookie = Subscribe(subscriber, *callback, &signal);

    int lost = 0;
    for (long k = 0; k < 100; ++k) {
        starver.allowed = k;
        SetEvent(signal);
        ASSERT_TRUE(Signalled(starver.opened.Handle())) << "allocation " << k;
        if (!starver.reached) {
            ASSERT_TRUE(callback->next_call());
            EXPECT_EQ(rearm_codes.back(), 0u);  // the last loss was reported before
            break;
        }
        ++lost;
        SetEvent(signal);  // the next change
        ASSERT_TRUE(callback->next_call()) << "allocation " << k << ": the folder is no longer watched";
        EXPECT_EQ(rearm_codes.back(), Common::OutOfMemory) << "allocation " << k;
    }
    EXPECT_EQ(callback->calls(), lost + 1) << "a change still lost after 100 allocations";
    EXPECT_GE(lost, 2);  // the fresh folder's path and the object at least

    // The subscriber's own watch reports a loss too, once.
    subscriber.set_watch_cookie(cookie);
    starver.allowed = 0;
    SetEvent(signal);
    ASSERT_TRUE(Signalled(starver.opened.Handle()));
    subscriber.watch(callback.get());
    EXPECT_EQ(CodeOf(subscriber), Common::OutOfMemory);
    subscriber.watch(callback.get());
    EXPECT_EQ(CodeOf(subscriber), 0u);
    subscriber.watch(nullptr);
    AwaitEnd(callback);
}

// The callback gives the delivery's share of the slot back by ending the
// subscription through the fresh folder; the test then ends the last one
// while the callback still runs.  The service must stop the worker without
// keeping the lock that the worker needs to end its delivery.
TEST_F(ChangeWatcherTest, EndingTheLastSubscriptionDuringADeliveryDoesNotDeadlock) {
    Common::Event entered(true, false);
    callback_ref callback = MakeCallback([&](win32_dir& fresh) {
        fresh.watch(nullptr);
        entered.Set();
        Sleep(500);  // time for the removal to reach the worker's stop
    });
    HANDLE signal = nullptr;
    removal request{Subscribe(*folder, *callback, &signal), nullptr};
    SetEvent(signal);
    ASSERT_TRUE(Signalled(entered.Handle()));

    const HANDLE remover = CreateThread(nullptr, 0, RemoveSubscription, &request, 0, nullptr);
    ASSERT_TRUE(remover);
    if (!Signalled(remover)) {
        // The service's lock is lost for good: no later test could run.
        std::fprintf(stderr, "ending the last subscription deadlocked\n");
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(remover);
    ExpectEmptyService();
    AwaitEnd(callback);
}

// The worker opens the fresh folders through an object of its own: the
// subscriber's error slot is its thread's alone.
TEST_F(ChangeWatcherTest, DeliveriesLeaveTheSubscribersErrorAlone) {
    callback_ref callback = MakeCallback();
    HANDLE signal = nullptr;
    winnt_dir subscriber(scratch);
    const uint32_t cookie = Subscribe(subscriber, *callback, &signal);
    ASSERT_EQ(cookie, 1u);
    subscriber.store_error(1, 1, Common::ReadError);

    SetEvent(signal);
    ASSERT_TRUE(callback->next_call());
    EXPECT_EQ(callback->paths()[0], scratch);
    Unsubscribe(cookie);  // waits for the worker, so the delivery is over
    EXPECT_EQ(CodeOf(subscriber), Common::ReadError);
    AwaitEnd(callback);
}

// ---------------------------------------------------------------------------
// The folder's face of the service, on real change notifications.

// The files are made through the fixture's folder: the watched one is the
// worker's to open while changes come in.
TEST_F(ChangeWatcherTest, AWatchedFolderHearsOfChangesWhileItReArms) {
    callback_ref callback = MakeCallback(Rearm);
    winnt_dir watched(scratch);
    watched.store_error(1, 1, Common::ReadError);
    watched.watch(callback.get());
    EXPECT_EQ(CodeOf(watched), 0u);
    ASSERT_EQ(watched.watch_cookie(), 1u);

    MakeFile(L"one.txt", "1");
    ASSERT_TRUE(callback->next_call());
    EXPECT_EQ(callback->paths()[0], scratch);
    EXPECT_EQ(callback->cookies()[0], 1u);
    MakeFile(L"two.txt", "2");
    ASSERT_TRUE(callback->next_call());

    callback_ref replacement = MakeCallback();
    watched.watch(replacement.get());
    EXPECT_EQ(watched.watch_cookie(), 1u);
    EXPECT_EQ(CodeOf(watched), 0u);
    AwaitEnd(callback);  // the slot let it go

    watched.store_error(1, 1, Common::ReadError);
    watched.watch(nullptr);
    EXPECT_EQ(watched.watch_cookie(), 0u);
    EXPECT_EQ(CodeOf(watched), 0u);
    AwaitEnd(replacement);
}

TEST_F(ChangeWatcherTest, FoldersThatCannotBeWatched) {
    callback_ref callback = MakeCallback();
    struct {
        const char* name;
        std::wstring path;
        uint32_t stale_cookie;
        uint32_t code;
        const char* label;
    } const cases[] = {
        {"computer root", L"", 0, Common::OpenError, nullptr},
        {"missing folder", scratch + L"missing\\", 0, Common::FileNotFound, "FindFirstChangeNotificationW"},
        {"cookie of no subscription", scratch, 9, Common::ReadError, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        winnt_dir subject(c.path);
        subject.set_watch_cookie(c.stale_cookie);
        subject.watch(callback.get());
        EXPECT_EQ(CodeOf(subject), c.code);
        if (c.label) {
            EXPECT_STREQ(LabelOf(subject.last_error), c.label);
        }
        EXPECT_EQ(subject.watch_cookie(), 0u);
    }
    EXPECT_EQ(callback->references(), 1);
}

}  // namespace
