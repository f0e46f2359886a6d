#include "core/objects/object.h"

#include "core/base/init_order.h"
#include "core/objects/collector.h"
#include "core/sync/mutex.h"

namespace Processor {
namespace {

// Serialises the creation of collector nodes; usable before its stage.
Common::RecursiveMutex nodeLock INIT_STAGE(InitOrder::SingletonLocks);

}  // namespace

RefObject::~RefObject() { RequestDestroy(this, 1); }

void RefObject::OnFinalRelease() {
    if (RequestDestroy(this, 0)) delete this;
}

void RefObject::Release() {
    if (count_.fetch_sub(1) == 1) OnFinalRelease();
}

bool RefObject::RequestDestroy(RefObject* object, int flag) {
    GC::Node* node = object->node_.load();
    return !node || GC::RequestDestroy(node, flag);
}

GC::Node* RefObject::CollectorNode(RefObject* object) {
    if (!object) return nullptr;
    if (GC::Node* node = object->node_.load()) return node;
    Common::MutexGuard guard(&nodeLock);
    GC::Node* node = object->node_.load();
    if (!node) {
        node = GC::CreateNode(&object->count_);
        object->node_.store(node);
    }
    return node;
}

void* RefObject::operator new(std::size_t size) {
    GC::Initialize();
    return ::operator new(size);
}

// The collector may still look at the object's count: it frees the block
// after its current step.
void RefObject::operator delete(void* block) {
    if (block) GC::FreeObjectMemory(block);
}

ProtectedObject::ProtectedObject() : section_(new CRITICAL_SECTION) { InitializeCriticalSection(section_); }

ProtectedObject::~ProtectedObject() {
    DeleteCriticalSection(section_);
    delete section_;
}

namespace GC {

TrackedRef::TrackedRef(EdgeCallback callback, int kind)
    : edge_(CreateEdge(nullptr, nullptr, kind, this, callback)), callback_(callback) {}

TrackedRef::~TrackedRef() {
    TrackedValue empty;
    Set(&empty);
    if (empty.replacedOwner) empty.replacedOwner->Release();
    if (edge_) DestroyEdge(edge_);
}

// Without a collector (before the first client, after the last one) the
// field is changed and read directly.
void TrackedRef::Set(TrackedValue* holder) {
    if (!edge_ || !SetEdgeTarget(edge_, RefObject::CollectorNode(holder->owner), holder)) {
        callback_(this, ReplaceValue, holder);
    }
}

void TrackedRef::Get(TrackedValue* out) {
    *out = TrackedValue{};
    if (!value_.load()) return;
    if (!edge_ || !ReadEdge(edge_, out)) callback_(this, ReadValue, out);
}

}  // namespace GC
}  // namespace Processor
