#include "fs/win32/nt_native.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/fs/win32_fixtures.h"

namespace {

const std::wstring* final_answer = nullptr;
bool answers_room_given = false;  // the room given instead of the room needed

DWORD WINAPI FakeFinalPath(HANDLE, LPWSTR path, DWORD units, DWORD) {
    if (final_answer->size() >= units)
        return answers_room_given ? units : static_cast<DWORD>(final_answer->size() + 1);
    std::copy_n(final_answer->c_str(), final_answer->size() + 1, path);
    return static_cast<DWORD>(final_answer->size());
}

// The buffer grows to the room the answer asks for, or past the room given
// where the system answers that, up to the longest path there is.
TEST(FinalPathOfHandle, GrowsItsBufferUntilTheAnswerFits) {
    const auto fake = fs_fixtures::replace_entry(nt_entry().get_final_path_name_by_handle, &FakeFinalPath);
    const struct {
        size_t length;
        bool room_given;
        bool read;
    } cases[] = {
        {MAX_PATH - 1, false, true}, {MAX_PATH, false, true}, {1000, false, true},   {MAX_PATH, true, true},
        {5000, true, true},          {0x7FFF, true, true},    {0x8000, true, false}, {0x8000, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.room_given ? ", answered the room given" : ""));
        const std::wstring answer = L"\\\\?\\C:\\" + std::wstring(c.length - 7, L'a');
        final_answer = &answer;
        answers_room_given = c.room_given;
        std::wstring path = L"untouched";
        EXPECT_EQ(final_path_of_handle(nullptr, path), c.read);
        EXPECT_EQ(path, c.read ? answer : L"untouched");
    }
    final_answer = nullptr;
}

}  // namespace
