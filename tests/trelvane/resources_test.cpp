/*
 * Checks the resources linked into the test executable itself: the icon group's sizes and colour
 * depths, the banner bitmap's dimensions and depth, and the manifest's identity, common-controls
 * dependency and elevation request. resource_bytes finds each resource by numeric type and id in
 * the current module and returns its raw bytes. The tests read these at fixed offsets.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "platform/win32.h"
#include "tests/support/bytes.h"

namespace {

// The program's resources travel with the code under test.
std::string resource_bytes(const char* type, int id) {
    const HMODULE module = GetModuleHandleA(nullptr);
    const HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    // A missing resource gives an empty string, which the size assertions then reject.
    if (!resource) return std::string();
    const void* bytes = LockResource(LoadResource(module, resource));
    return std::string(static_cast<const char*>(bytes), SizeofResource(module, resource));
}

TEST(Resources, IconHasFourSizesInTwoHundredFiftySixColours) {
    // GRPICONDIR: reserved, type, count, then 14-byte entries.
    const std::string group = resource_bytes(MAKEINTRESOURCEA(14), 201);  // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u);
    const std::size_t count = fixtures::GetU16(group, 4);
    // The size must be exactly the 6-byte header plus 14 bytes per entry, so four entries make 62
    // bytes.
    ASSERT_EQ(group.size(), 6 + 14 * count);
    std::set<std::pair<int, int>> sizes_and_depths;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 14 * i;
        const int size = static_cast<unsigned char>(group[entry]);
        // The entry's first byte is its width and its 16-bit bit count sits 6 bytes in; a width
        // byte of 0 would not equal any expected size.
        sizes_and_depths.insert({size, fixtures::GetU16(group, entry + 6)});
    }
    const std::set<std::pair<int, int>> expected = {{16, 8}, {32, 8}, {48, 8}, {64, 8}};
    EXPECT_EQ(sizes_and_depths, expected);
}

TEST(Resources, BannerIs442By75InTrueColour) {
    const std::string bitmap = resource_bytes(MAKEINTRESOURCEA(2), 203);  // RT_BITMAP
    // Bitmap resource data starts at the 40-byte info header: width at offset 4, height at 8 and
    // bits per pixel at 14.
    ASSERT_GE(bitmap.size(), 40u);
    EXPECT_EQ(static_cast<int32_t>(fixtures::GetU32(bitmap, 4)), 442);
    EXPECT_EQ(static_cast<int32_t>(fixtures::GetU32(bitmap, 8)), 75);
    EXPECT_EQ(fixtures::GetU16(bitmap, 14), 24);
}

TEST(Resources, ManifestAsksForAdministratorAndCommonControlsSix) {
    const std::string manifest = resource_bytes(MAKEINTRESOURCEA(24), 1);  // RT_MANIFEST
    // Each part is searched for as a substring, so the manifest's layout and attribute order
    // elsewhere do not matter.
    for (const char* part : {"name=\"Velmora.Zub.Trelvane\" version=\"1.0.0.1\"",
                             "<description>Internal/external Velmora drive serial number detector.</description>",
                             "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                             "level=\"requireAdministrator\" uiAccess=\"false\""})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

}  // namespace
