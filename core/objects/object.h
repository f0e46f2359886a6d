// The core's reference-counted objects, their counted pointer and the
// reference fields that the collector can see.
//
// Every counted object starts with a count of 1, the creator's reference.
// When the count reaches 0 the object asks the collector whether it may be
// deleted (the collector may still be looking at it), and its memory goes
// back through the collector, which frees it only after its current step.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/base/error.h"
#include "platform/win32.h"

namespace Processor {

class RefObject;

namespace GC {

struct Node;
struct Edge;

// The holder through which a reference field's value is read and replaced:
// the value, the counted object that owns it (the caller has already added
// the reference that the field will hold), and the owner of the value that a
// replace took out, for the caller to release.
struct TrackedValue {
    void* value = nullptr;
    RefObject* owner = nullptr;
    RefObject* replacedOwner = nullptr;
};

// Operations of a reference field's callback.
enum EdgeOperation : int {
    ReplaceValue = 1,  // data: the new value, or null to empty the field
    ClearValue = 2,    // drop the reference that the field holds
    ReadValue = 3,     // copy the value into data, adding a reference
};

using EdgeCallback = void (*)(void* argument, int operation, TrackedValue* data);

// The kind of every tracked reference of the system: counted, priority 5.
constexpr int DefaultEdgeKind = 5;

}  // namespace GC

class RefObject {
public:
    RefObject() = default;
    RefObject(const RefObject&) = delete;
    RefObject& operator=(const RefObject&) = delete;
    virtual ~RefObject();

    // The count reached 0: delete the object unless the collector keeps it.
    virtual void OnFinalRelease();

    // Answers the new count.
    int32_t AddRef() { return count_.fetch_add(1) + 1; }
    void Release();
    int32_t Count() const { return count_.load(); }

    // flag 0: may an object whose count reached 0 be deleted?  flag 1: the
    // object is being destroyed.
    static bool RequestDestroy(RefObject* object, int flag);
    // The object's node in the collector's graph, created on first use.
    static GC::Node* CollectorNode(RefObject* object);

    static void* operator new(std::size_t size);
    static void operator delete(void* block);

protected:
    std::atomic<int32_t> count_{1};

private:
    std::atomic<GC::Node*> node_{nullptr};
};

// For objects that a lookup can hand out again after their count reached 0
// (a singleton's instance pointer, the collector pointer): the lookup and the
// final release run under one lock, and every reference taken back from 0
// means one more final release to come, of which only the last may delete.
class Revivals {
public:
    void AddRef(RefObject& object) {
        if (object.AddRef() == 1) ++pending_;
    }
    bool FinalReleaseIsLast() {
        if (pending_ == 0) return true;
        --pending_;
        return false;
    }

private:
    int32_t pending_ = 0;
};

// RefObject as a public virtual base (the collector is built that way).
class RefObjectPublic : public virtual RefObject {};

// A second base for objects that need a lock of their own.
class ProtectedObject {
public:
    ProtectedObject();
    ProtectedObject(const ProtectedObject&) = delete;
    ProtectedObject& operator=(const ProtectedObject&) = delete;
    virtual ~ProtectedObject();

private:
    friend class ObjectLock;
    CRITICAL_SECTION* section_;
};

// Holds a ProtectedObject's section for its scope.
class ObjectLock {
public:
    explicit ObjectLock(const ProtectedObject& object) : section_(object.section_) { EnterCriticalSection(section_); }
    ~ObjectLock() { LeaveCriticalSection(section_); }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

private:
    CRITICAL_SECTION* section_;
};

// A counted pointer.  T converts to RefObject (through a virtual base where
// T has one), so the count is always the one of the whole object.
template <class T>
class RefPointer {
public:
    RefPointer() = default;
    explicit RefPointer(T* object) : object_(object) {
        if (object_) Base()->AddRef();
    }
    RefPointer(const RefPointer& other) : RefPointer(other.object_) {}
    RefPointer(RefPointer&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    RefPointer& operator=(RefPointer other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~RefPointer() { Reset(); }

    // Takes over a reference that the caller already holds.
    static RefPointer Adopt(T* object) {
        RefPointer pointer;
        pointer.object_ = object;
        return pointer;
    }
    // Gives up the reference without releasing it.
    T* Detach() { return std::exchange(object_, nullptr); }

    void Reset() {
        if (T* object = std::exchange(object_, nullptr)) static_cast<RefObject*>(object)->Release();
    }

    T* Get() const { return object_; }
    T& operator*() const { return *Checked(); }
    T* operator->() const { return Checked(); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    RefObject* Base() const { return static_cast<RefObject*>(object_); }
    T* Checked() const {
        if (!object_) ThrowNullReference();
        return object_;
    }

    T* object_ = nullptr;
};

namespace GC {

// A reference field that the collector can see and clear: an edge of the
// collector's graph with no owner node.  The callback reads, replaces and
// clears the value; the field itself only keeps it.
class TrackedRef {
public:
    // Starts empty (every field of the system does).
    explicit TrackedRef(EdgeCallback callback, int kind = DefaultEdgeKind);
    ~TrackedRef();
    TrackedRef(const TrackedRef&) = delete;
    TrackedRef& operator=(const TrackedRef&) = delete;

    // Stores holder->value (owned by holder->owner) and reports the owner of
    // the value it replaced in holder->replacedOwner.
    void Set(TrackedValue* holder);
    // *out becomes the value with a reference on its owner, or all 0 when
    // the field is empty.
    void Get(TrackedValue* out);

    // The raw value, for the callback.
    std::atomic<void*>& Value() { return value_; }

private:
    Edge* edge_;
    EdgeCallback callback_;
    std::atomic<void*> value_{nullptr};
};

}  // namespace GC
}  // namespace Processor
