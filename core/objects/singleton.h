// Process-wide singletons: created on first use, counted like any other
// object, and listed newest first in one registry whose links are tracked
// references.  Each link holds a reference on the singleton it points at, so
// a singleton lives at least until the registry unlinks it at exit; then it
// dies when its last user lets go.
#pragma once

#include <atomic>

#include "core/objects/object.h"
#include "core/sync/mutex.h"

namespace Processor {

// A singleton's place in the registry; it sits at the end of the object.
class SingletonBase {
public:
    explicit SingletonBase(RefObject* owner);
    ~SingletonBase();
    SingletonBase(const SingletonBase&) = delete;
    SingletonBase& operator=(const SingletonBase&) = delete;

    // Takes the node out of the list; a node that is not linked stays so.
    void Unlink();

    // The callback of every registry link.
    static void LinkCallback(void* link, int operation, GC::TrackedValue* data);

    RefObject* Owner() const { return owner_; }

    // The neighbours as they stand (for inspection; no reference is kept).
    SingletonBase* Newer();
    SingletonBase* Older();

private:
    friend class SingletonRegistry;

    RefObject* owner_;
    GC::TrackedRef prev_;  // the next newer singleton
    GC::TrackedRef next_;  // the next older singleton
};

class SingletonRegistry {
public:
    enum State { Open = 0, ShutDown = 1, Destroyed = 2 };

    // The registry while it is open, else null; the first call creates it
    // (and with it the collector's first client).
    static SingletonRegistry* GetOpen();
    // Unlinks every singleton, newest first, and closes the registry.
    static void ShutdownAll();
    // The newest registered singleton (for inspection).
    static SingletonBase* Newest();

    ~SingletonRegistry();

private:
    friend class SingletonBase;

    SingletonRegistry();
    static SingletonRegistry& Storage();

    bool collectorReady_;  // the collector exists before the head link is made
    GC::TrackedRef head_;
    State state_ = Open;
};

// T with its registry node behind its members.
template <class T>
class SingletonShutdown : public T {
public:
    SingletonBase& Link() { return link_; }

protected:
    SingletonShutdown() : link_(this) {}

private:
    SingletonBase link_;
};

// The one T of the process, made by Instance on first use.
template <class T>
class Singleton final : public SingletonShutdown<T> {
public:
    static RefPointer<T> Instance();
    // The current instance without making one (for inspection).
    static Singleton* Existing() { return instance_.load(); }

    // A caller of Instance may take the object back while its count is 0;
    // the type lock orders the two, and only the last final release deletes.
    void OnFinalRelease() override;

private:
    Singleton() = default;

    static inline std::atomic<Singleton*> instance_{nullptr};
    static inline Common::RecursiveMutex typeLock_;
    Revivals revivals_;  // guarded by the type lock
};

template <class T>
RefPointer<T> Singleton<T>::Instance() {
    Common::MutexGuard guard(&typeLock_);
    Singleton* instance = instance_.load();
    if (!instance) {
        instance = new Singleton;
        instance_.store(instance);
    } else {
        instance->revivals_.AddRef(*instance);
    }
    return RefPointer<T>::Adopt(instance);
}

template <class T>
void Singleton<T>::OnFinalRelease() {
    {
        Common::MutexGuard guard(&typeLock_);
        if (!revivals_.FinalReleaseIsLast() || this->Count() != 0) return;
        Singleton* self = this;
        if (!instance_.compare_exchange_strong(self, nullptr)) return;
    }
    if (RefObject::RequestDestroy(this, 0)) delete this;
}

}  // namespace Processor
