#include "core/objects/singleton.h"

#include <utility>

#include "core/base/init_order.h"
#include "core/objects/collector.h"

namespace Processor {
namespace {

Common::RecursiveMutex& RegistryLock() {
    static Common::RecursiveMutex lock;
    return lock;
}

RefObject* OwnerOf(void* node) { return node ? static_cast<SingletonBase*>(node)->Owner() : nullptr; }

// A counted read of a link: the node and a reference on its owner.
class LinkedNode {
public:
    explicit LinkedNode(GC::TrackedRef& link) { link.Get(&value_); }
    ~LinkedNode() {
        if (value_.owner) value_.owner->Release();
    }
    LinkedNode(const LinkedNode&) = delete;
    LinkedNode& operator=(const LinkedNode&) = delete;
    void Swap(LinkedNode& other) { std::swap(value_, other.value_); }

    SingletonBase* Node() const { return static_cast<SingletonBase*>(value_.value); }

private:
    GC::TrackedValue value_;
};

// Points link at node; the link takes a reference on node's owner and drops
// the one on the owner it pointed at before (which may destroy that one).
void SetLink(GC::TrackedRef& link, SingletonBase* node) {
    GC::TrackedValue value{node, OwnerOf(node), nullptr};
    if (value.owner) value.owner->AddRef();
    link.Set(&value);
    if (value.replacedOwner) value.replacedOwner->Release();
}

}  // namespace

// ---------------------------------------------------------------------------
// Nodes.

SingletonBase::SingletonBase(RefObject* owner) : owner_(owner), prev_(&LinkCallback), next_(&LinkCallback) {
    Common::MutexGuard guard(&RegistryLock());
    SingletonRegistry* registry = SingletonRegistry::GetOpen();
    if (!registry) return;  // made after shutdown: it works, unregistered
    LinkedNode head(registry->head_);
    SetLink(next_, head.Node());
    SetLink(registry->head_, this);
    if (head.Node()) SetLink(head.Node()->prev_, this);
}

SingletonBase::~SingletonBase() { Unlink(); }

void SingletonBase::Unlink() {
    Common::MutexGuard guard(&RegistryLock());
    LinkedNode newer(prev_);
    LinkedNode older(next_);
    SetLink(prev_, nullptr);
    SetLink(next_, nullptr);
    if (older.Node()) SetLink(older.Node()->prev_, newer.Node());
    if (newer.Node()) {
        SetLink(newer.Node()->next_, older.Node());
    } else if (SingletonRegistry* registry = SingletonRegistry::GetOpen()) {
        LinkedNode head(registry->head_);
        if (head.Node() == this) SetLink(registry->head_, older.Node());
    }
}

void SingletonBase::LinkCallback(void* argument, int operation, GC::TrackedValue* data) {
    GC::TrackedRef& link = *static_cast<GC::TrackedRef*>(argument);
    switch (operation) {
    case GC::ReplaceValue:
        if (data) {
            data->replacedOwner = OwnerOf(link.Value().exchange(data->value));
        } else if (RefObject* owner = OwnerOf(link.Value().exchange(nullptr))) {
            owner->Release();
        }
        break;
    case GC::ClearValue: SetLink(link, nullptr); break;
    case GC::ReadValue: {
        void* current = link.Value().load();
        RefObject* owner = OwnerOf(current);
        if (owner) owner->AddRef();
        if (data->owner) data->owner->Release();
        data->value = current;
        data->owner = owner;
        break;
    }
    default: break;
    }
}

SingletonBase* SingletonBase::Newer() {
    Common::MutexGuard guard(&RegistryLock());
    return LinkedNode(prev_).Node();
}

SingletonBase* SingletonBase::Older() {
    Common::MutexGuard guard(&RegistryLock());
    return LinkedNode(next_).Node();
}

// ---------------------------------------------------------------------------
// The registry.

SingletonRegistry::SingletonRegistry()
    : collectorReady_((GC::Initialize(), true)), head_(&SingletonBase::LinkCallback) {}

// Registered for exit when it is created, which is after the collector's
// exit step: so the walk runs first, and the collector's later request for
// it finds nothing to do.
SingletonRegistry::~SingletonRegistry() {
    ShutdownAll();
    Common::MutexGuard guard(&RegistryLock());
    state_ = Destroyed;
    SetLink(head_, nullptr);
}

SingletonRegistry& SingletonRegistry::Storage() {
    static SingletonRegistry registry;
    return registry;
}

SingletonRegistry* SingletonRegistry::GetOpen() {
    Common::MutexGuard guard(&RegistryLock());
    SingletonRegistry& registry = Storage();
    return registry.state_ == Open ? &registry : nullptr;
}

SingletonBase* SingletonRegistry::Newest() {
    Common::MutexGuard guard(&RegistryLock());
    SingletonRegistry* registry = GetOpen();
    return registry ? LinkedNode(registry->head_).Node() : nullptr;
}

// The lock is dropped around each unlink; the counted read keeps the node
// alive until the walk has moved on, and dropping it may destroy the
// singleton when no user holds it any more.
void SingletonRegistry::ShutdownAll() {
    Common::RecursiveMutex& lock = RegistryLock();
    Common::MutexGuard guard(&lock);
    SingletonRegistry* registry = GetOpen();
    if (!registry) return;
    LinkedNode node(registry->head_);
    while (SingletonBase* current = node.Node()) {
        lock.Unlock();
        current->Unlink();
        guard.Relock();
        LinkedNode newer(registry->head_);
        node.Swap(newer);
    }
    registry->state_ = ShutDown;
}

namespace {

// Opening the registry registers the collector's first client; it comes
// after the file-system library's globals and the singletons' locks.
struct OpenAtStartUp {
    OpenAtStartUp() { SingletonRegistry::GetOpen(); }
};
OpenAtStartUp openAtStartUp INIT_STAGE(InitOrder::SingletonRegistry);

}  // namespace
}  // namespace Processor
