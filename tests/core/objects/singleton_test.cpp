#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/objects/collector.h"
#include "core/objects/singleton.h"

namespace Processor {
namespace {

std::atomic<int> constructions{0};
std::atomic<int> destructions{0};

// Each announces its end on stderr, so a child process's exit shows the order.
template <char Name>
class Announcing : public RefObject {
public:
    Announcing() { constructions.fetch_add(1); }
    ~Announcing() override {
        destructions.fetch_add(1);
        std::fprintf(stderr, "destroyed %c\n", Name);
    }
};

using A = Singleton<Announcing<'A'>>;
using B = Singleton<Announcing<'B'>>;
using C = Singleton<Announcing<'C'>>;

TEST(Singletons, NewestStandsAtTheHead) {
    RefPointer<Announcing<'A'>> a = A::Instance();
    RefPointer<Announcing<'B'>> b = B::Instance();
    SingletonBase& nodeA = A::Existing()->Link();
    SingletonBase& nodeB = B::Existing()->Link();
    EXPECT_EQ(SingletonRegistry::Newest(), &nodeB);
    EXPECT_EQ(nodeB.Older(), &nodeA);
    EXPECT_EQ(nodeA.Newer(), &nodeB);
    EXPECT_EQ(B::Instance().Get(), b.Get());  // one object per type

    // Unlinking a middle node joins its neighbours; unlinking twice is harmless.
    RefPointer<Announcing<'C'>> c = C::Instance();
    SingletonBase& nodeC = C::Existing()->Link();
    nodeB.Unlink();
    nodeB.Unlink();
    EXPECT_EQ(nodeC.Older(), &nodeA);
    EXPECT_EQ(nodeA.Newer(), &nodeC);
    EXPECT_EQ(nodeB.Older(), nullptr);
}

TEST(Singletons, RegistryKeepsThemUntilUnlinked) {
    destructions.store(0);
    A::Instance();  // the caller's reference goes at once
    EXPECT_EQ(destructions.load(), 0);
    A::Existing()->Link().Unlink();
    EXPECT_EQ(destructions.load(), 1);
    EXPECT_EQ(A::Existing(), nullptr);
}

DWORD WINAPI TakeRepeatedly(void*) {
    for (int i = 0; i < 50; ++i) A::Instance();
    return 0;
}

TEST(Singletons, TakenBackDuringItsFinalReleaseItDiesOnce) {
    constructions.store(0);
    destructions.store(0);
    for (int round = 0; round < 200; ++round) {
        RefPointer<Announcing<'A'>> first = A::Instance();
        A::Existing()->Link().Unlink();  // now only `first` holds it
        HANDLE taker = CreateThread(nullptr, 0, &TakeRepeatedly, nullptr, 0, nullptr);
        first.Reset();
        WaitForSingleObject(taker, INFINITE);
        CloseHandle(taker);
    }
    // Every object made dies exactly once.
    if (A::Existing()) A::Existing()->Link().Unlink();
    EXPECT_EQ(A::Existing(), nullptr);
    EXPECT_EQ(destructions.load(), constructions.load());
}

// At exit the registry unlinks newest first; then the collector stops after
// a last collection, and nothing released later makes a new one.
TEST(SingletonsAtExit, DieNewestFirst) {
    EXPECT_EXIT(
        {
            A::Instance();
            B::Instance();
            C::Instance();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "destroyed C\ndestroyed B\ndestroyed A\n");
}

TEST(SingletonsAtExit, ShutdownLeavesNoCollectorBehind) {
    EXPECT_EXIT(
        {
            A::Instance();
            GC::Shutdown();
            bool ok = !GC::CurrentCollector() && A::Existing() == nullptr;
            // Made after the shutdown: unregistered, working, and no collector comes back.
            RefPointer<Announcing<'B'>> late = B::Instance();
            ok = ok && late && SingletonRegistry::Newest() == nullptr;
            late.Reset();
            ok = ok && B::Existing() == nullptr && !GC::CurrentCollector();
            std::fprintf(stderr, ok ? "clean\n" : "dirty\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "clean");
}

}  // namespace
}  // namespace Processor
