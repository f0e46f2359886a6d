/*
 * Checks that ScopedHandle closes the handle it owns once, leaves the thread's last-error value as
 * it found it, and hands ownership over on move, release, reset and receive. It also treats null
 * and INVALID_HANDLE_VALUE as holding nothing.
 */
#include "core/base/scoped_handle.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using Windows::ScopedHandle;

HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

// A handle that is no longer open answers no information.
bool IsOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}

TEST(ScopedHandle, ClosesOnceAndKeepsTheLastError) {
    const HANDLE raw = NewEvent();
    ASSERT_TRUE(IsOpen(raw));
    {
        ScopedHandle owner(raw);
        EXPECT_TRUE(owner);
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    // Closing in the destructor must not overwrite the error set before it ran.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(IsOpen(raw));
}

TEST(ScopedHandle, MovesAndReleasesOwnership) {
    const HANDLE raw = NewEvent();
    ScopedHandle first(raw);
    ScopedHandle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);

    ScopedHandle third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(raw));
    // release returns the handle without closing it, so the test closes it itself.
    EXPECT_EQ(third.release(), raw);
    EXPECT_FALSE(third);
    EXPECT_TRUE(IsOpen(raw));
    CloseHandle(raw);
}

TEST(ScopedHandle, ResetAndReceiveCloseWhatWasHeld) {
    const HANDLE first = NewEvent();
    ScopedHandle owner(first);
    owner.reset(NewEvent());
    EXPECT_FALSE(IsOpen(first));

    const HANDLE second = owner.get();
    // receive closes the current handle first and returns its slot for a call to fill.
    HANDLE* slot = owner.receive();
    EXPECT_FALSE(IsOpen(second));
    *slot = NewEvent();
    EXPECT_TRUE(owner);
    EXPECT_TRUE(IsOpen(owner.get()));
}

TEST(ScopedHandle, InvalidAndNullAreNotOwned) {
    ScopedHandle invalid(INVALID_HANDLE_VALUE);
    ScopedHandle none;
    EXPECT_FALSE(invalid);
    EXPECT_FALSE(none);
}

}  // namespace
