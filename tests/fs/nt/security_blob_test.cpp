#include "fs/nt/security_blob.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fs/nt/winnt_control.h"
#include "tests/fs/win32_fixtures.h"

namespace {

using fs_fixtures::CodeOf;
using fs_fixtures::replace_entry;

using SecurityBlobTest = fs_fixtures::ScratchFolderTest;

uint32_t GetU32(const unsigned char* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::vector<unsigned char> Serialized(const security_blob& blob) {
    void* block = nullptr;
    const uint32_t length = blob.serialize(&block);
    const auto* bytes = static_cast<const unsigned char*>(block);
    std::vector<unsigned char> out(bytes, bytes + length);
    std::free(block);
    return out;
}

// A blob of the given parts, each a size word and that many bytes of `fill`.
std::vector<unsigned char> Blob(std::initializer_list<uint32_t> sizes, unsigned char fill = 0xAB) {
    std::vector<unsigned char> out;
    for (uint32_t size : sizes) {
        const size_t at = out.size();
        out.resize(at + 4 + size, fill);
        std::memcpy(&out[at], &size, sizeof size);
    }
    return out;
}

TEST_F(SecurityBlobTest, ReadsTheKindsOfAnEntryInOrder) {
    MakeFile(L"f.txt", "x");
    const std::wstring path = L"\\\\?\\" + scratch + L"f.txt";
    security_blob blob;
    ASSERT_TRUE(blob.read_from(path.c_str()));
    const DWORD kinds[] = {DACL_SECURITY_INFORMATION, GROUP_SECURITY_INFORMATION, OWNER_SECURITY_INFORMATION,
                           SACL_SECURITY_INFORMATION};
    uint32_t total = 16;
    for (int i = 0; i < security_blob::entry_count; ++i) {
        EXPECT_EQ(blob.at(i).kind, kinds[i]);
        total += blob.at(i).size;
    }
    ASSERT_NE(blob.at(0).size, 0u) << "the DACL can be read";
    EXPECT_TRUE(IsValidSecurityDescriptor(blob.at(0).data));

    const std::vector<unsigned char> bytes = Serialized(blob);
    ASSERT_EQ(bytes.size(), total);
    EXPECT_EQ(GetU32(bytes.data()), blob.at(0).size);
    EXPECT_EQ(std::memcmp(&bytes[4], blob.at(0).data, blob.at(0).size), 0);

    // What is read back parses to the same entries.
    security_blob copy;
    copy.parse(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(Serialized(copy), bytes);
}

TEST(SecurityBlob, EmptyAndShortBlobs) {
    const std::vector<unsigned char> zeros(16, 0);
    EXPECT_EQ(Serialized(security_blob()), zeros);

    // An entry that does not fit whole is not carried, nor is any after it.
    const struct {
        std::vector<unsigned char> blob;
        uint32_t length;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {Blob({3, 0, 2, 1}), 0, {0, 0, 0, 0}},
        {Blob({3, 0, 2, 1}), 7, {3, 0, 0, 0}},
        {Blob({3, 0, 2, 1}), 14, {3, 0, 0, 0}},  // the group's data is cut
        {Blob({3, 0, 2, 1}), 21, {3, 0, 2, 0}},  // the SACL's data is cut
        {Blob({3, 0, 2, 1}), 22, {3, 0, 2, 1}},
        {{0xF0, 0xFF, 0xFF, 0xFF, 1, 2}, 6, {0, 0, 0, 0}},  // a size far beyond the blob
    };
    for (const auto& c : cases) {
        security_blob blob;
        blob.parse(c.blob.data(), c.length);
        for (int i = 0; i < security_blob::entry_count; ++i)
            EXPECT_EQ(blob.at(i).size, c.sizes[i]) << "length " << c.length << " entry " << i;
    }
}

// SetFileSecurityW as the test sees it: each kind written, in order.
std::vector<SECURITY_INFORMATION> written_kinds;

BOOL WINAPI recording_set_security(LPCWSTR, SECURITY_INFORMATION kind, PSECURITY_DESCRIPTOR) {
    written_kinds.push_back(kind);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST_F(SecurityBlobTest, WritesOnlyTheCarriedKindsAndReportsSuccess) {
    auto set = replace_entry(security_entry().set_file_security, recording_set_security);
    const struct {
        std::vector<unsigned char> blob;
        std::vector<SECURITY_INFORMATION> kinds;
    } cases[] = {
        {Blob({0, 0, 0, 0}), {}},
        {Blob({20, 0, 0, 0}), {DACL_SECURITY_INFORMATION}},
        {Blob({0, 12, 12, 0}), {GROUP_SECURITY_INFORMATION, OWNER_SECURITY_INFORMATION}},
    };
    for (const auto& c : cases) {
        written_kinds.clear();
        set_security_blob_request request{};
        request.code = control_code::set_security_blob;
        request.name = L"f.txt";
        request.blob = c.blob.data();
        request.blob_size = static_cast<uint32_t>(c.blob.size());
        folder->store_error(1, 2, Common::ReadError);
        folder->control(request);
        EXPECT_TRUE(folder->is_ok()) << "whatever the writes gave";
        EXPECT_EQ(written_kinds, c.kinds);
    }

    set_security_blob_request bad{};
    bad.code = control_code::set_security_blob;
    bad.name = L"a|b";
    folder->control(bad);
    EXPECT_EQ(CodeOf(*folder), Common::CreateError);
}

TEST(SecurityBlob, WithoutTheSystemsSecurityCalls) {
    auto get = replace_entry(security_entry().get_file_security, decltype(security_entry().get_file_security){});
    auto set = replace_entry(security_entry().set_file_security, decltype(security_entry().set_file_security){});
    security_blob blob;
    EXPECT_FALSE(blob.read_from(L"C:\\"));
    const std::vector<unsigned char> dacl_only = Blob({8});
    blob.parse(dacl_only.data(), static_cast<uint32_t>(dacl_only.size()));
    EXPECT_FALSE(blob.apply_to(L"C:\\"));
}

}  // namespace
