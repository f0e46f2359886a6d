/*
 * Resolves interfaces and manages the lifetime of Variant payloads. QueryInterface asks the root
 * object first and casts through the answer's descriptor when that descriptor reports another
 * interface id. Copying a Variant deep-copies strings and identifiers and adds a reference for
 * interfaces, binaries and errors. Release reverses whichever of these applies and leaves the
 * Variant empty. Strings and identifiers come from the Allocator singleton, which keeps freed ones
 * in bounded pools guarded by its own object lock.
 */
#include "core/objects/variant.h"

#include <utility>

namespace Processor {

void* QueryInterface(InterfaceRoot& root, uint32_t interfaceId) {
    InterfacePair answer{nullptr, nullptr};
    root.Query(&answer, interfaceId);
    // When the answer's descriptor is for another id, the cast result is returned and the first
    // answer's reference is dropped; the cast may still yield null.
    if (answer.object && answer.descriptor && answer.descriptor->InterfaceId() != interfaceId) {
        InterfacePair cast{nullptr, nullptr};
        answer.descriptor->Cast(&cast, interfaceId, answer.object);
        answer.descriptor->Release(answer.object);
        return cast.object;
    }
    return answer.object;
}

namespace {

// Each call holds a counted reference on the pools, and Instance creates them on first use.
RefPointer<Variant::Allocator> Pools() { return Singleton<Variant::Allocator>::Instance(); }

}  // namespace

// ---------------------------------------------------------------------------
// Pools.

Variant::Allocator::~Allocator() {
    for (int32_t i = 0; i < stringCount_; ++i) delete strings_[i];
    for (int32_t i = 0; i < identifierCount_; ++i) delete identifiers_[i];
}

// The count is looked at without the lock first: an empty pool costs no lock.
template <class Text>
Text* Variant::Allocator::Take(Text** pool, int32_t& count) {
    // The count is read again under the lock, because another thread may have emptied the pool in
    // between.
    if (count == 0) return nullptr;
    ObjectLock lock(*this);
    return count > 0 ? pool[--count] : nullptr;
}

template <class Text>
bool Variant::Allocator::Keep(Text* text, Text** pool, int32_t& count) {
    // A full pool returns false, and the caller then deletes the text. The text is emptied outside
    // the lock, and the size is checked again once the lock is held.
    if (count >= PoolSize) return false;
    *text = Text();
    ObjectLock lock(*this);
    if (count >= PoolSize) return false;
    pool[count++] = text;
    return true;
}

// ICU's allocator answers null rather than throwing, and a copy whose
// buffer it cannot get is left bogus: neither may become a payload.
String* Variant::Allocator::AllocString(const String& text) {
    RefPointer<Allocator> pools = Pools();
    String* string = pools->Take(pools->strings_, pools->stringCount_);
    if (string) {
        *string = text;
    } else {
        string = new String(text);
    }
    // A bogus copy is accepted only when the source was bogus too. A null or newly bogus result is
    // deleted and reported as out of memory.
    if (string && (!string->isBogus() || text.isBogus())) return string;
    delete string;
    throw Error(Common::OutOfMemoryErrorRecord());
}

void Variant::Allocator::FreeString(String* text) {
    if (!text) return;
    // Getting the pools can throw; freeing then falls back to a plain delete.
    try {
        RefPointer<Allocator> pools = Pools();
        if (pools->Keep(text, pools->strings_, pools->stringCount_)) return;
    } catch (...) {
        // No pool to be had: the string simply goes.
    }
    delete text;
}

std::string* Variant::Allocator::AllocIdentifier(const std::string& text) {
    RefPointer<Allocator> pools = Pools();
    if (std::string* pooled = pools->Take(pools->identifiers_, pools->identifierCount_)) {
        *pooled = text;
        return pooled;
    }
    return new std::string(text);
}

void Variant::Allocator::FreeIdentifier(std::string* text) {
    if (!text) return;
    try {
        RefPointer<Allocator> pools = Pools();
        if (pools->Keep(text, pools->identifiers_, pools->identifierCount_)) return;
    } catch (...) {
        // No pool to be had: the string simply goes.
    }
    delete text;
}

// ---------------------------------------------------------------------------
// Lifetime.

Variant::Variant(const char* text) : tag(TString) { payload.string = Allocator::AllocString(String(text)); }

// The payload bits are copied first, and Share then turns them into the copy's own resources.
Variant::Variant(const Variant& other) : payload(other.payload), tag(other.tag) { Share(); }

// Copy-and-swap: the old payload goes to the temporary and is released by its destructor.
Variant& Variant::operator=(const Variant& other) {
    Variant copy(other);
    std::swap(payload, copy.payload);
    std::swap(tag, copy.tag);
    return *this;
}

Variant::~Variant() { Release(); }

void Variant::Share() {
    switch (tag) {
    // Strings and identifiers are duplicated, never shared, so each Variant frees its own.
    case TString: payload.string = Allocator::AllocString(*payload.string); break;
    case TIdentifier: payload.identifier = Allocator::AllocIdentifier(*payload.identifier); break;
    case TInterface: payload.pair.descriptor->AddRef(payload.pair.object); break;
    case TBinary: payload.binary->AddRef(); break;
    case TError:
        // A null error record is allowed, and its count is raised atomically.
        if (payload.error) __atomic_add_fetch(&payload.error->count, 1, __ATOMIC_SEQ_CST);
        break;
    default: break;
    }
}

void Variant::Release() {
    switch (tag) {
    case TString: Allocator::FreeString(payload.string); break;
    case TIdentifier: Allocator::FreeIdentifier(payload.identifier); break;
    case TInterface:
        if (payload.pair.object) payload.pair.descriptor->Release(payload.pair.object);
        break;
    case TBinary: payload.binary->Release(); break;
    case TError: Common::ReleaseErrorRecord(payload.error); break;
    default: break;
    }
    // After Release the tag is TEmpty, so a second Release does nothing.
    tag = TEmpty;
}

}  // namespace Processor
