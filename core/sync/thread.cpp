#include "core/sync/thread.h"

#include <atomic>
#include <cstdlib>

#include "core/base/platform_family.h"
#include "core/base/scoped_handle.h"

namespace Common {

namespace {

BOOL WINAPI SystemOpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, HANDLE* token) {
    return ::OpenThreadToken(thread, access, openAsSelf, token);
}

BOOL WINAPI SystemDuplicateToken(HANDLE token, HANDLE* duplicate) {
    const HANDLE process = GetCurrentProcess();
    return ::DuplicateHandle(process, token, process, duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS);
}

BOOL WINAPI SystemRevertToSelf() { return ::RevertToSelf(); }

BOOL WINAPI SystemImpersonateLoggedOnUser(HANDLE token) { return ::ImpersonateLoggedOnUser(token); }

uintptr_t SystemBeginThread(void* security, unsigned stackSize, unsigned(__stdcall* start)(void*), void* argument,
                            unsigned flags, unsigned* threadId) {
    return ::_beginthreadex(security, stackSize, start, argument, flags, threadId);
}

void EndProcess() { std::abort(); }

BOOL WINAPI SystemTerminateThread(HANDLE thread, DWORD exitCode) { return ::TerminateThread(thread, exitCode); }

constexpr DWORD CreatorTokenAccess = TOKEN_DUPLICATE | TOKEN_IMPERSONATE | TOKEN_QUERY;
constexpr uint32_t NoExitCode = 0xFFFFFFFF;

}  // namespace

ThreadStartCalls TheThreadStartCalls = {SystemOpenThreadToken,         SystemDuplicateToken, SystemRevertToSelf,
                                        SystemImpersonateLoggedOnUser, SystemBeginThread,    EndProcess,
                                        SystemTerminateThread};

// Shared by the Thread object and the running thread; freed by whoever drops
// the last reference.
struct ThreadState {
    ThreadEntry entry;
    void* argument;
    // At the end the token closes first, then the thread's handle.
    Windows::ScopedHandle handle{INVALID_HANDLE_VALUE};
    Windows::ScopedHandle token;  // the thread's own handle of the creator's token
    unsigned threadId = 0;
    std::atomic<int32_t> count{2};
    // Whether the running thread still holds its reference: taken by the
    // thread when it ends, or by Terminate for a thread that never will.
    std::atomic<bool> threadHoldsReference{true};
    uint32_t exitCode = NoExitCode;
    // With a token to take: set by the thread once it knows whether it runs
    // its entry, which it does only as the creator's identity.
    Windows::ScopedHandle entryDecided;
    std::atomic<bool> runsEntry{true};

    ThreadState(ThreadEntry entry, void* argument) : entry(entry), argument(argument) {}

    // 0 and -1 both mean no thread; -1 would otherwise be taken for the
    // current-process pseudo-handle.
    bool Started() const { return static_cast<bool>(handle); }

    void CloseToken() { token.reset(); }

    void DropThreadReference() {
        if (threadHoldsReference.exchange(false)) Drop();
    }

    void Drop() {
        if (count.fetch_sub(1) != 1) return;
        delete this;
    }
};

namespace {

// Runs on the new thread: as the creator's identity when it had one, and
// not at all when that identity cannot be taken.
unsigned __stdcall ThreadMain(void* argument) {
    auto* state = static_cast<ThreadState*>(argument);
    const bool impersonating = state->token && TheThreadStartCalls.ImpersonateLoggedOnUser(state->token.get());
    if (state->entryDecided) {
        state->runsEntry.store(impersonating);
        SetEvent(state->entryDecided.get());
    }
    if (!state->token || impersonating) {
        state->exitCode = state->entry(state->argument);
        if (impersonating) TheThreadStartCalls.RevertToSelf();
    }
    state->CloseToken();
    const uint32_t exitCode = state->exitCode;
    state->DropThreadReference();
    return exitCode;
}

// The creator's impersonation token (null when it has none) in `creator`;
// false when the token cannot be read.
bool OpenCreatorToken(HANDLE* creator) {
    *creator = nullptr;
    if (Windows::IsWin9x()) return true;
    if (TheThreadStartCalls.OpenThreadToken(GetCurrentThread(), CreatorTokenAccess, TRUE, creator)) return true;
    *creator = nullptr;
    return GetLastError() == ERROR_NO_TOKEN;
}

// The creator takes its own identity back from its own token handle, which
// the new thread never closes.
void RestoreCreator(Windows::ScopedHandle& creator) {
    if (!TheThreadStartCalls.ImpersonateLoggedOnUser(creator.get())) TheThreadStartCalls.RestoreFailed();
    creator.reset();
}

// Until the new thread has tried the creator's token, or has ended.
void AwaitEntryDecision(ThreadState& state) {
    const HANDLE either[] = {state.entryDecided.get(), state.handle.get()};
    WaitForMultipleObjects(2, either, FALSE, INFINITE);
}

}  // namespace

Thread::Thread(ThreadEntry entry, void* argument) : state_(new ThreadState(entry, argument)) {
    Windows::ScopedHandle creator;
    if (!OpenCreatorToken(creator.receive())) {
        state_->DropThreadReference();  // it never starts
        return;
    }
    if (creator) {
        // The thread gets a handle of its own, so that it may close it at
        // any time without touching the creator's.
        if (!TheThreadStartCalls.DuplicateToken(creator.get(), state_->token.receive())) {
            state_->token.release();  // whatever the failed call left there is no handle
            creator.reset();
            state_->DropThreadReference();
            return;
        }
        // Without it the creator could not learn whether the entry runs.
        state_->entryDecided.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        if (!state_->entryDecided || !TheThreadStartCalls.RevertToSelf()) {
            creator.reset();
            state_->CloseToken();
            state_->DropThreadReference();
            return;
        }
        state_->runsEntry.store(false);  // until the thread has taken the token
    }
    state_->handle.reset(reinterpret_cast<HANDLE>(
        TheThreadStartCalls.BeginThread(nullptr, 0, ThreadMain, state_, 0, &state_->threadId)));
    if (!state_->Started()) {
        state_->handle.reset(INVALID_HANDLE_VALUE);
        state_->threadId = 0;
        state_->CloseToken();
        state_->DropThreadReference();
    } else if (creator) {
        AwaitEntryDecision(*state_);
    }
    if (creator) RestoreCreator(creator);
}

Thread::~Thread() { state_->Drop(); }

bool Thread::Started() const { return state_->Started(); }

bool Thread::RunsEntry() const { return state_->Started() && state_->runsEntry.load(); }

bool Thread::Wait(uint32_t milliseconds) {
    if (!Started()) return true;
    return WaitForSingleObject(state_->handle.get(), milliseconds) != WAIT_TIMEOUT;
}

void Thread::Join() {
    if (Started()) WaitForSingleObject(state_->handle.get(), INFINITE);
}

// TerminateThread only starts the kill: the thread may still run on, and
// even drop its reference, until its handle is signalled.  Whichever of the
// two takes the thread's reference first drops it, once.
bool Thread::Terminate() {
    if (!Started() || !TheThreadStartCalls.TerminateThread(state_->handle.get(), NoExitCode)) return false;
    WaitForSingleObject(state_->handle.get(), INFINITE);
    state_->DropThreadReference();
    return true;
}

uint32_t Thread::GetId() { return state_->threadId; }

void Thread::SetPriority(int level) {
    if (Started()) SetThreadPriorityLevel(state_->handle.get(), level);
}

int Thread::GetPriority() {
    return Started() ? ThreadPriorityLevel(GetThreadPriority(state_->handle.get())) : PriorityNormal;
}

uint32_t Thread::GetExitCode() { return state_->exitCode; }

void SetThreadPriorityLevel(HANDLE thread, int level) {
    int priority = THREAD_PRIORITY_NORMAL;
    switch (level) {
    case PriorityIdle: priority = THREAD_PRIORITY_IDLE; break;
    case PriorityBelowNormal: priority = THREAD_PRIORITY_BELOW_NORMAL; break;
    case PriorityAboveNormal: priority = THREAD_PRIORITY_ABOVE_NORMAL; break;
    default: break;
    }
    SetThreadPriority(thread, priority);
}

int ThreadPriorityLevel(int priority) {
    if (priority < -14) return PriorityIdle;
    if (priority < 0) return PriorityBelowNormal;
    return priority == 0 ? PriorityNormal : PriorityAboveNormal;
}

}  // namespace Common

namespace Processor {

ThreadImpl::~ThreadImpl() {
    if (thread_ && !detached_ && thread_->GetId() != CurrentThreadId()) thread_->Join();
    delete thread_;
}

bool ThreadImpl::Start(Common::ThreadEntry entry, void* argument) {
    Common::Thread* started = new Common::Thread(entry, argument);
    delete thread_;
    thread_ = started;
    return thread_->RunsEntry();
}

void ThreadImpl::Join() {
    if (thread_) thread_->Join();
}

void ThreadImpl::Stop(uint32_t timeoutMilliseconds) {
    if (!thread_) return;
    if (!detached_ && thread_->Wait(timeoutMilliseconds)) return;
    thread_->Terminate();
}

uint32_t ThreadImpl::GetId() { return thread_ ? thread_->GetId() : 0; }

void ThreadImpl::SetPriority(int level) {
    if (!thread_) return;
    const bool passedOn =
        level == Common::PriorityIdle || level == Common::PriorityBelowNormal || level == Common::PriorityAboveNormal;
    thread_->SetPriority(passedOn ? level : Common::PriorityNormal);
}

Thread* CreateThreadImpl(bool detached) { return new ThreadImpl(detached); }

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

}  // namespace Processor
