// The core's threads.
//
// Common::Thread starts a thread that runs with the impersonation token of
// the thread that created it.  Processor::ThreadImpl is the core's thread
// object on top of it (the collector's worker).
//
// A thread that failed to start (no handle, or the value -1, which would
// otherwise be taken for the current-process pseudo-handle) counts as ended:
// waits and joins return at once, nothing is closed, priority calls do
// nothing.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace Common {

// Priority levels of both thread classes.
enum ThreadPriority : int { PriorityIdle = 0, PriorityBelowNormal = 1, PriorityNormal = 2, PriorityAboveNormal = 3 };

// Any level other than 0 to 3 sets normal priority.
void SetThreadPriorityLevel(HANDLE thread, int level);
// The level of a thread's priority value: < -14 idle, < 0 below normal,
// 0 normal, > 0 above normal.
int ThreadPriorityLevel(int priority);

class ThreadAccessor {
public:
    virtual ~ThreadAccessor() = default;
    virtual bool Wait(uint32_t milliseconds) = 0;  // false only on time-out
    virtual void Join() = 0;
    virtual bool Terminate() = 0;
    virtual uint32_t GetId() = 0;
    virtual void SetPriority(int level) = 0;
    virtual int GetPriority() = 0;
    virtual uint32_t GetExitCode() = 0;  // 0xFFFFFFFF while running or never started
};

using ThreadEntry = uint32_t (*)(void* argument);

// The calls a thread start (and a termination) makes, replaceable by tests.
// The defaults are functions of our own, so the table is constant-initialised
// and usable by threads started from any static initialiser.
struct ThreadStartCalls {
    BOOL(WINAPI* OpenThreadToken)(HANDLE thread, DWORD access, BOOL openAsSelf, HANDLE* token);
    BOOL(WINAPI* DuplicateToken)(HANDLE token, HANDLE* duplicate);  // a second handle, same access
    BOOL(WINAPI* RevertToSelf)();
    BOOL(WINAPI* ImpersonateLoggedOnUser)(HANDLE token);
    uintptr_t (*BeginThread)(void* security, unsigned stackSize, unsigned(__stdcall* start)(void*), void* argument,
                             unsigned flags, unsigned* threadId);
    // Called when the creator cannot take back its impersonation after a
    // start; it must not go on as the process identity, so the default
    // ends the process.
    void (*RestoreFailed)();
    // Starts the kill and returns; the thread may run on for a while.
    decltype(&::TerminateThread) TerminateThread;
};
extern ThreadStartCalls TheThreadStartCalls;

struct ThreadState;

class Thread : public ThreadAccessor {
public:
    // Creates the state and starts the thread; a failed start leaves an
    // object that reports the thread as ended.
    Thread(ThreadEntry entry, void* argument);
    ~Thread() override;  // neither waits for nor stops the thread
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool Wait(uint32_t milliseconds) override;
    void Join() override;
    bool Terminate() override;
    uint32_t GetId() override;
    void SetPriority(int level) override;
    int GetPriority() override;
    uint32_t GetExitCode() override;

    bool Started() const;
    // Whether the entry runs (or ran): false when the thread did not start,
    // or started but could not take the creator's identity.
    bool RunsEntry() const;

private:
    ThreadState* state_;
};

}  // namespace Common

namespace Processor {

class Thread {
public:
    virtual bool Start(Common::ThreadEntry entry, void* argument) = 0;
    virtual void Join() = 0;
    virtual void Stop(uint32_t timeoutMilliseconds) = 0;
    virtual uint32_t GetId() = 0;
    virtual void SetPriority(int level) = 0;
    virtual ~Thread() = default;
};

class ThreadImpl : public Thread {
public:
    explicit ThreadImpl(bool detached) : detached_(detached) {}
    ~ThreadImpl() override;
    ThreadImpl(const ThreadImpl&) = delete;
    ThreadImpl& operator=(const ThreadImpl&) = delete;

    // Replaces the current thread object (without waiting for the old
    // thread); false when the new thread does not run the entry.
    bool Start(Common::ThreadEntry entry, void* argument) override;
    void Join() override;
    // Not detached: waits up to the time-out, then terminates; detached:
    // terminates at once.
    void Stop(uint32_t timeoutMilliseconds) override;
    uint32_t GetId() override;
    void SetPriority(int level) override;

private:
    Common::Thread* thread_ = nullptr;
    bool detached_;
};

Thread* CreateThreadImpl(bool detached);

uint32_t CurrentThreadId();

}  // namespace Processor
