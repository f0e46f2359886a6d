// Thin owners of one Win32 synchronisation object each.  They check nothing:
// a creation that fails leaves a null handle whose waits return at once with
// a failure, which every caller treats as an ended wait.
#pragma once

#include <cstdint>

#include "core/base/scoped_handle.h"
#include "platform/win32.h"

namespace Common {

// The object is the CRITICAL_SECTION itself.
class CriticalSection : public CRITICAL_SECTION {
public:
    CriticalSection() { InitializeCriticalSection(this); }
    ~CriticalSection() { DeleteCriticalSection(this); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { EnterCriticalSection(this); }
    void Leave() { LeaveCriticalSection(this); }
};

// Leaves the held section on destruction (the section is entered by hand).
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection* section) : section_(section) {}
    ~CriticalSectionGuard() {
        if (section_) section_->Leave();
    }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection* section_;
};

// Made right after a section was left by hand around a wait: enters it again
// on destruction, so the section is held again when the wait is left by an
// exception.
class CriticalSectionUnlockGuard {
public:
    explicit CriticalSectionUnlockGuard(CriticalSection* section) : section_(section) {}
    ~CriticalSectionUnlockGuard() {
        if (section_) section_->Enter();
    }
    CriticalSectionUnlockGuard(const CriticalSectionUnlockGuard&) = delete;
    CriticalSectionUnlockGuard& operator=(const CriticalSectionUnlockGuard&) = delete;

private:
    CriticalSection* section_;
};

class Semaphore {
public:
    explicit Semaphore(int32_t initial) : handle_(CreateSemaphoreA(nullptr, initial, 0x7FFFFFFF, nullptr)) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Release() { ReleaseSemaphore(handle_.get(), 1, nullptr); }
    void Release(int32_t n) { ReleaseSemaphore(handle_.get(), n, nullptr); }
    void Wait() { WaitForSingleObject(handle_.get(), INFINITE); }
    HANDLE Handle() const { return handle_.get(); }

private:
    Windows::ScopedHandle handle_;
};

class Event {
public:
    Event(bool manualReset, bool initiallySet) : handle_(CreateEventA(nullptr, manualReset, initiallySet, nullptr)) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set() { SetEvent(handle_.get()); }
    void Reset() { ResetEvent(handle_.get()); }
    bool Wait(uint32_t milliseconds) { return WaitForSingleObject(handle_.get(), milliseconds) == WAIT_OBJECT_0; }
    HANDLE Handle() const { return handle_.get(); }

private:
    Windows::ScopedHandle handle_;
};

}  // namespace Common
