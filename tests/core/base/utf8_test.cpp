#include "core/base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Utf8Case {
    std::vector<unsigned char> bytes;
    uint32_t count;  // bytes the decoder may read
    std::wstring text;
    bool clean;
};

TEST(Utf8Test, DecodesValidAndReplacesInvalidSequences) {
    const Utf8Case cases[] = {
        {{}, 0, L"", true},
        {{0x41, 0xC3, 0xA9}, 3, L"A\u00E9", true},
        {{0xE2, 0x82, 0xAC}, 3, L"\u20AC", true},
        {{0xEF, 0xBF, 0xBF}, 3, L"\uFFFF", true},
        {{0xED, 0xA0, 0x80}, 3, std::wstring(1, wchar_t(0xD800)), true},  // surrogates pass
        {{0xE0, 0xA0, 0x80}, 3, L"\u0800", true},
        {{0xC3, 0x41}, 2, L"?A", false},
        {{0xE2, 0x82}, 2, L"??", false},
        {{0xE2, 0x82, 0x41}, 3, L"??A", false},
        {{0xE0, 0x80, 0x80}, 3, L"???", false},
        {{0xE0, 0x9F, 0xBF}, 3, L"???", false},
        {{0xF0, 0x9F, 0x98, 0x80}, 4, L"????", false},
        {{0xC0, 0xAF}, 2, L"??", false},
        {{0xC1, 0xBF}, 2, L"??", false},
        {{0x80}, 1, L"?", false},
        {{0xBF, 0x41}, 2, L"?A", false},
        {{0xFF}, 1, L"?", false},
        {{0x3F}, 1, L"?", true},  // a '?' of the input is no replacement
        {{0x41, 0x00, 0x42}, 3, L"A", true},
        {{0x00}, 1, L"", true},
        {{0x41, 0x42, 0x43}, 2, L"AB", true},
        // The continuation bytes lie beyond the count: never read.
        {{0xC3, 0xA9}, 1, L"?", false},
        {{0xE2, 0x82, 0xAC}, 2, L"??", false},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::wstring out = L"stale";
        // A copy exactly as long as the count, so reading past it is caught by tools.
        std::vector<unsigned char> counted(c.bytes.begin(), c.bytes.begin() + c.count);
        EXPECT_EQ(Common::Utf8ToWide(out, counted.data(), c.count), c.clean);
        EXPECT_EQ(out, c.text);
    }
}

}  // namespace
