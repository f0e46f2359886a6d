/*
 * Tests Common::Thread and the Processor::Thread from CreateThreadImpl against the real Win32
 * thread calls. Single entries of Common::TheThreadStartCalls are swapped to force a failed start,
 * an unreadable or unrestorable creator token, or a TerminateThread that only lets the thread go.
 * Each ThreadTest case copies the whole call table when the fixture is built and assigns it back
 * in TearDown, so a replaced entry is undone before the next test. Entry functions take a void*
 * and return a uint32_t that the tests read back as the exit code. Shared Events hold a thread
 * inside its entry until the test releases it.
 */
#include "core/sync/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/sync/sync.h"
#include "platform/win32.h"
#include "tests/core/sync/thread_start_fakes.h"

namespace {

using Common::Thread;

// Casts the pointer back to an integer so that a test can choose the exit code: 42 goes in as the
// argument and 42 comes back. Values wider than 32 bits are cut.
uint32_t ReturnArgument(void* argument) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument)); }

// Blocks until a test sets the Event passed as argument, then returns 7. A test can look at the
// thread while it still runs and again after it ended with a known code.
uint32_t WaitForEvent(void* event) {
    static_cast<Common::Event*>(event)->Wait(INFINITE);
    return 7;
}

// Restores the real thread-start calls after a test replaced some.
class ThreadTest : public testing::Test {
protected:
    // One assignment brings back every entry that a test replaced, in whatever order the entries
    // were replaced.
    void TearDown() override { Common::TheThreadStartCalls = saved_; }

private:
    // Initialized when the fixture object is built, before the test body swaps anything, so it
    // holds the calls that were in force before the test.
    Common::ThreadStartCalls saved_ = Common::TheThreadStartCalls;
};

// With OpenAsSelf TRUE, OpenThreadToken succeeds only when the calling thread has a token of its
// own, which is how impersonation shows. A thread that runs on the process token fails the call,
// so the answer is false.
bool IsImpersonating() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
    CloseHandle(token);
    return true;
}

TEST_F(ThreadTest, RunsEntryAndKeepsItsExitCode) {
    Common::Event release(true, false);
    Thread thread(WaitForEvent, &release);
    ASSERT_TRUE(thread.Started());
    EXPECT_NE(thread.GetId(), 0u);
    // The entry is still blocked, so a 10 ms wait times out.
    EXPECT_FALSE(thread.Wait(10));
    // While the entry has not returned, the object reports 0xFFFFFFFF and no code of the entry.
    EXPECT_EQ(thread.GetExitCode(), 0xFFFFFFFFu);
    release.Set();
    thread.Join();
    EXPECT_TRUE(thread.Wait(0));
    EXPECT_EQ(thread.GetExitCode(), 7u);

    // This thread may end before Join is called, yet its exit code must still be kept.
    Thread quick(ReturnArgument, reinterpret_cast<void*>(uintptr_t{42}));
    quick.Join();
    EXPECT_EQ(quick.GetExitCode(), 42u);
}

TEST_F(ThreadTest, FailedStartCountsAsEnded) {
    // Both 0 and all bits set are tried as BeginThread's answer, and the object must treat each
    // one as a failed start.
    for (uintptr_t failed : {uintptr_t{0}, ~uintptr_t{0}}) {
        SCOPED_TRACE(failed);
        // A static, because a lambda that converts to BeginThread's plain function pointer can
        // capture nothing. It is set again on each pass.
        static uintptr_t answer;
        answer = failed;
        Common::TheThreadStartCalls.BeginThread = [](void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned,
                                                     unsigned*) { return answer; };
        Thread thread(ReturnArgument, nullptr);
        EXPECT_FALSE(thread.Started());
        EXPECT_TRUE(thread.Wait(INFINITE));  // returns at once
        thread.Join();
        // With no thread, Terminate reports failure.
        EXPECT_FALSE(thread.Terminate());
        thread.SetPriority(Common::PriorityIdle);  // must not touch this process or thread
        // A handle of all bits set is the pseudo-handle of the current process. The test therefore
        // checks that neither this thread's priority nor the process's priority class moved.
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
        EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
        EXPECT_EQ(thread.GetId(), 0u);
        EXPECT_EQ(thread.GetExitCode(), 0xFFFFFFFFu);
    }
}

TEST_F(ThreadTest, PriorityLevelsMapBothWays) {
    Common::Event release(true, false);
    Thread thread(WaitForEvent, &release);
    // Levels 0 to 3 set idle, below normal, normal and above normal. Levels 7 and -1 lie outside
    // that range and fall back to normal.
    const struct {
        int level;
        int priority;
    } levels[] = {{0, THREAD_PRIORITY_IDLE},         {1, THREAD_PRIORITY_BELOW_NORMAL}, {2, THREAD_PRIORITY_NORMAL},
                  {3, THREAD_PRIORITY_ABOVE_NORMAL}, {7, THREAD_PRIORITY_NORMAL},       {-1, THREAD_PRIORITY_NORMAL}};
    // The test's own handle, opened by id, reads and sets the priority without going through the
    // object.
    HANDLE handle = OpenThread(THREAD_QUERY_INFORMATION | THREAD_SET_INFORMATION, FALSE, thread.GetId());
    ASSERT_NE(handle, nullptr);
    for (const auto& l : levels) {
        thread.SetPriority(l.level);
        EXPECT_EQ(GetThreadPriority(handle), l.priority) << l.level;
    }
    // Reading rounds in the other direction: time critical and highest both read as 3, and lowest
    // reads as 1.
    const struct {
        int priority;
        int level;
    } readings[] = {{THREAD_PRIORITY_TIME_CRITICAL, 3},
                    {THREAD_PRIORITY_HIGHEST, 3},
                    {THREAD_PRIORITY_NORMAL, 2},
                    {THREAD_PRIORITY_LOWEST, 1},
                    {THREAD_PRIORITY_IDLE, 0}};
    for (const auto& r : readings) {
        // A priority that the test cannot set on this system is skipped rather than checked.
        if (!SetThreadPriority(handle, r.priority)) continue;
        EXPECT_EQ(thread.GetPriority(), r.level) << r.priority;
    }
    CloseHandle(handle);
    release.Set();
    thread.Join();
}

// Wine can take the whole process down when a thread is killed while it is
// still starting, so the kills below wait for the entry to run.
Common::Event entered(true, false);

// Sets entered on the way in, then blocks exactly as WaitForEvent does and returns its 7 if it is
// released.
uint32_t EnterThenWaitForEvent(void* event) {
    entered.Set();
    return WaitForEvent(event);
}

TEST_F(ThreadTest, TerminateEndsAThreadThatNeverReturns) {
    Common::Event never(true, false);
    // entered is shared by several tests, so it is reset before this thread can set it.
    entered.Reset();
    Thread thread(EnterThenWaitForEvent, &never);
    // The test kills the thread only once the entry is known to run.
    ASSERT_TRUE(entered.Wait(5000));
    ASSERT_TRUE(thread.Terminate());
    EXPECT_TRUE(thread.Wait(5000));
    // The entry never returned, so the code is 0xFFFFFFFF and not 7.
    EXPECT_EQ(thread.GetExitCode(), 0xFFFFFFFFu);
}

// TerminateThread only starts the kill: here the thread is let go instead
// and drops its own reference after the call returned.  The state must still
// be there, handle and all, until the object goes.
Common::Event* terminateLetsGo = nullptr;

// Used as TerminateThread. It kills nothing: it sets the Event the thread waits on and reports
// success, so the thread ends normally after Terminate returned.
BOOL WINAPI LetTheThreadEnd(HANDLE, DWORD) {
    terminateLetsGo->Set();
    return TRUE;
}

TEST_F(ThreadTest, ThreadEndingAfterTerminateStillLeavesTheStateToTheObject) {
    Common::Event release(true, false);
    terminateLetsGo = &release;
    Common::TheThreadStartCalls.TerminateThread = LetTheThreadEnd;
    Thread thread(WaitForEvent, &release);
    // A separate handle lets the test wait for the thread's real end without going through the
    // object.
    HANDLE own = OpenThread(SYNCHRONIZE, FALSE, thread.GetId());
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(thread.Terminate());
    ASSERT_EQ(WaitForSingleObject(own, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(own);
    // Gives the ending thread time to finish whatever follows its entry, including dropping its
    // reference.
    Sleep(50);  // whatever the thread's end still does
    // 7 shows the entry returned normally and was not killed.
    EXPECT_EQ(thread.GetExitCode(), 7u);
    // A freed state would have closed its handle: the priority read fails.
    EXPECT_EQ(thread.GetPriority(), Common::PriorityNormal);
}

// Stores 1 when the new thread runs under an impersonation token and 0 when it does not. The -1 a
// test starts with shows that the entry never ran.
uint32_t ReportImpersonation(void* seen) {
    *static_cast<std::atomic<int>*>(seen) = IsImpersonating() ? 1 : 0;
    return 0;
}

// Makes the calling thread impersonate itself, as a server thread would
// impersonate a client; false where the platform cannot.
bool ImpersonateSelfForTest() { return ImpersonateSelf(SecurityImpersonation) && IsImpersonating(); }

TEST_F(ThreadTest, ThreadRunsWithCreatorsImpersonation) {
    if (!ImpersonateSelfForTest()) GTEST_SKIP() << "ImpersonateSelf gives no thread token here";
    std::atomic<int> seen{-1};
    {
        Thread thread(ReportImpersonation, &seen);
        EXPECT_TRUE(IsImpersonating());  // the creator has its identity back
        thread.Join();
    }
    // seen is read only after the thread ended and the creator reverted. A value of 1 means the
    // new thread ran under the creator's token.
    RevertToSelf();
    EXPECT_EQ(seen, 1);

    // The creator no longer impersonates, so this thread has no identity to copy and stores 0.
    Thread plain(ReportImpersonation, &seen);
    plain.Join();
    EXPECT_EQ(seen, 0);
}

// The handles each thread passed to ImpersonateLoggedOnUser.
std::vector<std::pair<DWORD, HANDLE>> impersonations;
// RecordingImpersonate refuses calls from this thread only, and only while failCreatorRestore is
// set, so the new thread can still take the identity.
DWORD creatorThread;
bool failCreatorRestore;
// Counted by the RestoreFailed hook that SetUp installs.
int restoreFailures;

// Logs every call with the calling thread's id before deciding, so a refused call is logged too.
// Calls that are not refused go to the real ImpersonateLoggedOnUser.
BOOL WINAPI RecordingImpersonate(HANDLE token) {
    impersonations.emplace_back(GetCurrentThreadId(), token);
    if (failCreatorRestore && GetCurrentThreadId() == creatorThread) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return ImpersonateLoggedOnUser(token);
}

class ImpersonationRestoreTest : public ThreadTest {
protected:
    void SetUp() override {
        if (!ImpersonateSelfForTest()) GTEST_SKIP() << "ImpersonateSelf gives no thread token here";
        // These globals live on from one test to the next, so each one is reset here.
        impersonations.clear();
        creatorThread = GetCurrentThreadId();
        failCreatorRestore = false;
        restoreFailures = 0;
        Common::TheThreadStartCalls.ImpersonateLoggedOnUser = RecordingImpersonate;
        Common::TheThreadStartCalls.RestoreFailed = [] { ++restoreFailures; };
    }
    void TearDown() override {
        // The creator may still be impersonating whatever the object did, so it reverts before the
        // call table is put back.
        RevertToSelf();
        ThreadTest::TearDown();
    }
};

TEST_F(ImpersonationRestoreTest, CreatorRestoresFromItsOwnTokenHandle) {
    std::atomic<int> seen{-1};
    Thread thread(ReportImpersonation, &seen);
    thread.Join();
    // One call comes from the new thread taking the creator's identity, and one from the creator
    // taking it back.
    ASSERT_EQ(impersonations.size(), 2u);
    HANDLE creatorHandle = nullptr, threadHandle = nullptr;
    for (const auto& [id, token] : impersonations) (id == creatorThread ? creatorHandle : threadHandle) = token;
    ASSERT_NE(creatorHandle, nullptr);
    ASSERT_NE(threadHandle, nullptr);
    // The handles differ, so the creator restores from a token handle of its own and not from the
    // one it handed to the thread.
    EXPECT_NE(creatorHandle, threadHandle);
    EXPECT_EQ(restoreFailures, 0);
    EXPECT_TRUE(IsImpersonating());
}

TEST_F(ImpersonationRestoreTest, FailedRestoreIsNeverIgnored) {
    failCreatorRestore = true;
    std::atomic<int> seen{-1};
    Thread thread(ReportImpersonation, &seen);
    thread.Join();
    // The single refused restore reaches the RestoreFailed hook exactly once.
    EXPECT_EQ(restoreFailures, 1);
}

TEST_F(ImpersonationRestoreTest, FailedStartStillRestoresTheCreator) {
    Common::TheThreadStartCalls.BeginThread = [](void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned,
                                                 unsigned*) { return uintptr_t{0}; };
    Thread thread(ReturnArgument, nullptr);
    EXPECT_FALSE(thread.Started());
    // BeginThread failed, yet the creator is impersonating again with no restore failure.
    EXPECT_TRUE(IsImpersonating());
    EXPECT_EQ(restoreFailures, 0);
}

TEST_F(ThreadTest, UnreadableCreatorTokenStartsNothing) {
    // The creator's identity cannot be read, so the object starts no thread at all and the id
    // stays 0.
    Common::TheThreadStartCalls.OpenThreadToken = [](HANDLE, DWORD, BOOL, HANDLE*) -> BOOL WINAPI {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    };
    Thread thread(ReturnArgument, nullptr);
    EXPECT_FALSE(thread.Started());
    EXPECT_EQ(thread.GetId(), 0u);
}

// Threads of the core's thread object, seen from outside through their id.
HANDLE OpenById(Processor::Thread& thread) {
    // Opened with rights to wait and to query, so a test can wait for the thread's end and read
    // its exit code on its own handle.
    return OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, thread.GetId());
}

// The result of GetExitCodeThread is not checked: a failed call leaves 0.
DWORD ExitCodeOf(HANDLE handle) {
    DWORD code = 0;
    GetExitCodeThread(handle, &code);
    return code;
}

// Ends by itself well within Stop's 1000 ms and returns 5.
uint32_t SleepBriefly(void*) {
    Sleep(50);
    return 5;
}

// Sleeps far longer than Stop waits, so Stop has to end it another way. entered tells the test
// that the entry is running.
uint32_t SleepLong(void*) {
    entered.Set();
    Sleep(20000);
    return 5;
}

// Any run of the entry shows up in runs.
uint32_t CountRun(void* runs) {
    ++*static_cast<std::atomic<int>*>(runs);
    return 0;
}

// Start answers whether the entry runs: not when the thread cannot start,
// nor when it starts without the creator's identity.
TEST_F(ThreadTest, StartAnswersFalseWhenTheEntryCannotRun) {
    std::atomic<int> runs{0};
    Processor::Thread* thread = Processor::CreateThreadImpl(false);
    {
        // While skip lives, each new thread skips its entry and only the creator may impersonate,
        // so Start must answer false. Join waits for that thread before skip puts the calls back.
        fixtures::ThreadsSkipTheirEntry skip;
        EXPECT_FALSE(thread->Start(CountRun, &runs));
        thread->Join();
    }
    // Replaced after skip's destructor ran. TearDown restores it.
    Common::TheThreadStartCalls.BeginThread = [](void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned,
                                                 unsigned*) { return uintptr_t{0}; };
    EXPECT_FALSE(thread->Start(CountRun, &runs));
    delete thread;
    // Neither start ran the entry.
    EXPECT_EQ(runs, 0);
}

TEST(ThreadImplTest, StopWaitsThenTerminatesUnlessDetached) {
    const struct {
        bool detached;
        Common::ThreadEntry entry;
        DWORD exitCode;
        DWORD maxMilliseconds;
    } cases[] = {
        {false, SleepBriefly, 5, 900}, {false, SleepLong, 0xFFFFFFFF, 5000}, {true, SleepLong, 0xFFFFFFFF, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detached);
        Processor::Thread* thread = Processor::CreateThreadImpl(c.detached);
        EXPECT_EQ(thread->GetId(), 0u);
        thread->Stop(1000);  // no thread yet: nothing
        entered.Reset();
        ASSERT_TRUE(thread->Start(c.entry, nullptr));
        HANDLE handle = OpenById(*thread);
        ASSERT_NE(handle, nullptr);
        // SleepLong is stopped only after it set entered, as the note on entered requires.
        if (c.entry == SleepLong) {
            ASSERT_TRUE(entered.Wait(5000));
        }
        const DWORD start = GetTickCount();
        thread->Stop(1000);
        // The unsigned difference of two GetTickCount values stays correct across a wrap.
        EXPECT_LE(GetTickCount() - start, c.maxMilliseconds);
        // The test's own handle shows that the thread really ended, whatever Stop did.
        EXPECT_EQ(WaitForSingleObject(handle, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_EQ(ExitCodeOf(handle), c.exitCode);
        CloseHandle(handle);
        delete thread;
    }
}

TEST(ThreadImplTest, PriorityLevelsOutsideTheFourBecomeNormal) {
    Common::Event release(true, false);
    Processor::Thread* thread = Processor::CreateThreadImpl(false);
    thread->SetPriority(3);  // no thread: nothing
    thread->Start(WaitForEvent, &release);
    HANDLE handle = OpenThread(THREAD_QUERY_INFORMATION, FALSE, thread->GetId());
    thread->SetPriority(1);
    EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_BELOW_NORMAL);
    // 9 lies outside 0 to 3, so it sets normal.
    thread->SetPriority(9);
    EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_NORMAL);
    CloseHandle(handle);
    release.Set();
    delete thread;  // joins
}

// The thread deletes its object only once Start has stored it, and the test
// waits for the thread itself to end before its job goes.
struct SelfDeletion {
    Processor::Thread* thread = nullptr;
    Common::Event stored{true, false};
    Common::Event done{true, false};
};

// Waits until the test says Start has stored the object, so the thread deletes it only after Start
// is done with it.
uint32_t DeleteOwnThreadObject(void* argument) {
    auto* job = static_cast<SelfDeletion*>(argument);
    job->stored.Wait(INFINITE);
    delete job->thread;  // must not wait for itself
    job->done.Set();
    return 0;
}

TEST(ThreadImplTest, DeletingFromItsOwnThreadDoesNotWaitForItself) {
    // job lives on the test's stack, so the test waits for done and for the thread's end before
    // returning.
    SelfDeletion job;
    job.thread = Processor::CreateThreadImpl(false);
    job.thread->Start(DeleteOwnThreadObject, &job);
    HANDLE handle = OpenById(*job.thread);
    ASSERT_NE(handle, nullptr);
    job.stored.Set();
    EXPECT_TRUE(job.done.Wait(5000));
    EXPECT_EQ(WaitForSingleObject(handle, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(handle);
}

TEST(ThreadImplTest, StartReplacesThePreviousThread) {
    Processor::Thread* thread = Processor::CreateThreadImpl(false);
    thread->Start(SleepBriefly, nullptr);
    const uint32_t first = thread->GetId();
    // Start is called again while the first thread may still sleep. It must give a new thread with
    // a different id.
    thread->Start(SleepBriefly, nullptr);
    EXPECT_NE(thread->GetId(), first);
    thread->Join();
    delete thread;
}

}  // namespace
