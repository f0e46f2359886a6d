/*
 * Checks reference counting on RefObject: a new object starts at one, each RefPointer adds one and
 * gives it back on leaving scope, and dereferencing an empty RefPointer throws Processor::Error.
 */
#include <gtest/gtest.h>

#include "core/objects/object.h"

namespace Processor {
namespace {

class Tracked : public RefObject {
public:
    explicit Tracked(bool* destroyed) : destroyed_(destroyed) {}
    ~Tracked() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

TEST(RefObjects, UntrackedObjectDiesAtItsFinalRelease) {
    bool destroyed = false;
    Tracked* object = new Tracked(&destroyed);
    EXPECT_EQ(object->Count(), 1);
    {
        RefPointer<Tracked> pointer(object);
        RefPointer<Tracked> copy = pointer;
        // The creator's reference plus the two pointers; leaving the block brings the count back
        // to one.
        EXPECT_EQ(object->Count(), 3);
    }
    object->Release();
    EXPECT_TRUE(destroyed);
}

TEST(RefObjects, NullPointerThrowsNullReference) {
    RefPointer<Tracked> empty;
    try {
        empty->Count();
        ADD_FAILURE();
    } catch (const Processor::Error& error) {
        EXPECT_EQ(error.Code(), 0x10001u);
    }
}

}  // namespace
}  // namespace Processor
