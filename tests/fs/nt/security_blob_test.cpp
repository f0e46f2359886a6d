/*
 * Tests security_blob: reading an entry's security parts, serializing them as four parts (DACL,
 * group, owner, SACL), each led by a 4-byte size word, and parsing such bytes back. The
 * set_security_blob control is driven through a replaced SetFileSecurityW that records each kind
 * it is asked to write and can be made to fail one of them. Damaged blobs built with the
 * descriptor writer must be rejected as FileCorrupted before any write, leaving every parsed part
 * empty. Round trips through the real system calls check that bytes read from one entry can be
 * written to another.
 */
#include "fs/nt/security_blob.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fs/nt/winnt_control.h"
#include "tests/fs/nt/security_descriptor_writer.h"
#include "tests/fs/win32_fixtures.h"

namespace {

using fs_fixtures::CodeOf;
using fs_fixtures::LabelOf;
using fs_fixtures::replace_entry;
using replaced_entry_t = fs_fixtures::replaced_entry<decltype(security_entry_points::set_file_security)>;

using SecurityBlobTest = fs_fixtures::ScratchFolderTest;

// memcpy reads the word at any alignment; the value keeps the machine's byte order.
uint32_t GetU32(const unsigned char* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// serialize allocates the block and answers its length; the bytes are copied and the block is
// released with std::free.
std::vector<unsigned char> Serialized(const security_blob& blob) {
    void* block = nullptr;
    const uint32_t length = blob.serialize(&block);
    const auto* bytes = static_cast<const unsigned char*>(block);
    std::vector<unsigned char> out(bytes, bytes + length);
    std::free(block);
    return out;
}

using fs_fixtures::Acl;
using fs_fixtures::Blob;
using fs_fixtures::Bytes;
using fs_fixtures::Dacl;
using fs_fixtures::Descriptor;
using fs_fixtures::Group;
using fs_fixtures::kSelfRelative;
using fs_fixtures::Owner;
using fs_fixtures::Sacl;
using fs_fixtures::SystemSid;

TEST_F(SecurityBlobTest, ReadsTheKindsOfAnEntryInOrder) {
    MakeFile(L"f.txt", "x");
    const std::wstring path = L"\\\\?\\" + scratch + L"f.txt";
    security_blob blob;
    ASSERT_TRUE(blob.read_from(path.c_str()));
    const DWORD kinds[] = {DACL_SECURITY_INFORMATION, GROUP_SECURITY_INFORMATION, OWNER_SECURITY_INFORMATION,
                           SACL_SECURITY_INFORMATION};
    // 16 counts the four size words. With parts of, say, 40, 28, 28 and 0 bytes, the expected
    // length is 16 + 96 = 112.
    uint32_t total = 16;
    for (int i = 0; i < security_blob::entry_count; ++i) {
        EXPECT_EQ(blob.at(i).kind, kinds[i]);
        total += blob.at(i).size;
    }
    // The validity check below is only meaningful if the DACL part is non-empty.
    ASSERT_NE(blob.at(0).size, 0u) << "the DACL can be read";
    EXPECT_TRUE(IsValidSecurityDescriptor(blob.at(0).data));

    const std::vector<unsigned char> bytes = Serialized(blob);
    ASSERT_EQ(bytes.size(), total);
    // The DACL part comes first: its size word is at offset 0 and its bytes start at offset 4.
    EXPECT_EQ(GetU32(bytes.data()), blob.at(0).size);
    EXPECT_EQ(std::memcmp(&bytes[4], blob.at(0).data, blob.at(0).size), 0);

    // What is read back parses to the same entries.
    security_blob copy;
    EXPECT_FALSE(copy.parse(bytes.data(), static_cast<uint32_t>(bytes.size())).IsError());
    // Parsing and serializing again must give identical bytes.
    EXPECT_EQ(Serialized(copy), bytes);
}

TEST(SecurityBlob, SoundBlobsParseWhole) {
    const std::vector<unsigned char> zeros(16, 0);
    // An empty blob serializes as four zero size words.
    EXPECT_EQ(Serialized(security_blob()), zeros);

    const Bytes sound = Blob(Dacl(), Group(), Owner(), Sacl());
    security_blob blob;
    ASSERT_FALSE(blob.parse(sound.data(), static_cast<uint32_t>(sound.size())).IsError());
    EXPECT_EQ(Serialized(blob), sound);
    // Parsing all-zero sizes after a sound blob must empty the parts that were parsed before.
    EXPECT_FALSE(blob.parse(zeros.data(), 16).IsError());
    EXPECT_EQ(blob.at(0).size, 0u);
}

// SetFileSecurityW as the test sees it: each kind written, in order; the
// write of `failing_kind` fails.
std::vector<SECURITY_INFORMATION> written_kinds;
// 0 matches none of the kinds, so by default every write succeeds.
SECURITY_INFORMATION failing_kind = 0;

BOOL WINAPI recording_set_security(LPCWSTR, SECURITY_INFORMATION kind, PSECURITY_DESCRIPTOR) {
    written_kinds.push_back(kind);
    // Every call is recorded, even the one that fails, so tests can see which writes were
    // attempted and where writing stopped.
    if (kind != failing_kind) return TRUE;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

class SecurityBlobRequestTest : public SecurityBlobTest {
protected:
    void SetUp() override {
        SecurityBlobTest::SetUp();
        // The recorder's state is global, so it is reset before each test.
        written_kinds.clear();
        failing_kind = 0;
    }
    // The explicit length lets a case claim fewer bytes than the buffer holds.
    void Send(const Bytes& blob, uint32_t length) {
        set_security_blob_request request{};
        request.code = control_code::set_security_blob;
        request.name = L"f.txt";
        request.blob = blob.data();
        request.blob_size = length;
        folder->control(request);
    }
    void Send(const Bytes& blob) { Send(blob, static_cast<uint32_t>(blob.size())); }

    // Installed when the fixture is constructed, before SetUp, so no request in these tests
    // reaches the real SetFileSecurityW.
    replaced_entry_t set = replace_entry(security_entry().set_file_security, recording_set_security);
};

TEST_F(SecurityBlobRequestTest, DamagedBlobsNeverReachTheWrite) {
    Bytes no_dacl_flag = Dacl();
    no_dacl_flag[2] = 0;  // control: self-relative only
    no_dacl_flag[3] = 0x80;
    Bytes absolute = Dacl();
    absolute[3] = 0;
    const Bytes sound = Blob(Dacl(), Group(), Owner());
    const struct {
        const char* what;
        Bytes blob;
        uint32_t length;
    } cases[] = {
        {"shorter than the size words", Bytes(15, 0), 15},
        {"no blob", {}, 0},
        {"DACL size past the end", sound, 20},
        {"owner cut", sound, static_cast<uint32_t>(sound.size() - 1)},
        {"size word far beyond", {0xF0, 0xFF, 0xFF, 0xFF, 1, 2}, 6},
        {"bad descriptor revision", Blob(Descriptor(kSelfRelative | SE_DACL_PRESENT, 3, Acl(), 2)), 0},
        {"DACL flag off", Blob(no_dacl_flag), 0},
        {"not self-relative", Blob(absolute), 0},
        {"descriptor shorter than its header", Blob(Bytes(12, 0)), 0},
        {"ACL beyond the descriptor", Blob(Descriptor(kSelfRelative | SE_DACL_PRESENT, 3, Acl(40))), 0},
        {"ACE beyond the ACL", Blob(Descriptor(kSelfRelative | SE_DACL_PRESENT, 3, Acl(16, 12))), 0},
        {"bad ACL revision", Blob(Descriptor(kSelfRelative | SE_DACL_PRESENT, 3, Bytes{9, 0, 8, 0, 0, 0, 0, 0})), 0},
        {"owner part without an owner", Blob({}, {}, Group()), 0},
        {"SID with more sub-authorities than it holds", Blob({}, {}, Descriptor(kSelfRelative, 0, SystemSid(2))), 0},
        {"SACL flag off", Blob({}, {}, {}, Descriptor(kSelfRelative, 2, Acl())), 0},
        {"sound DACL, damaged group", Blob(Dacl(), Descriptor(kSelfRelative, 1, SystemSid(16))), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A length of 0 means "use the whole buffer"; "no blob" therefore sends 0 bytes.
        const uint32_t length = c.length ? c.length : static_cast<uint32_t>(c.blob.size());
        Send(c.blob, length);
        EXPECT_EQ(CodeOf(*folder), Common::FileCorrupted);
        // Nothing is written for a damaged blob, so the blob is checked as a whole before the
        // first write.
        EXPECT_TRUE(written_kinds.empty());

        security_blob parsed;
        EXPECT_EQ(parsed.parse(c.blob.data(), length).Code(), Common::FileCorrupted);
        // Parsing fails as a whole: even with a sound DACL, as in the last case, every part is
        // left empty.
        for (int i = 0; i < security_blob::entry_count; ++i) EXPECT_EQ(parsed.at(i).size, 0u);
    }
}

TEST_F(SecurityBlobRequestTest, WritesTheCarriedKindsAndFailsWithTheFirstFailedWrite) {
    Send(Blob({}, {}, {}, {}));
    EXPECT_TRUE(folder->is_ok());
    // An all-empty blob succeeds with no writes.
    EXPECT_TRUE(written_kinds.empty());

    Send(Blob(Dacl(), {}, Owner()));
    EXPECT_TRUE(folder->is_ok()) << std::hex << CodeOf(*folder);
    // Only the kinds the blob carries are written, in blob order.
    EXPECT_EQ(written_kinds,
              (std::vector<SECURITY_INFORMATION>{DACL_SECURITY_INFORMATION, OWNER_SECURITY_INFORMATION}));

    written_kinds.clear();
    failing_kind = GROUP_SECURITY_INFORMATION;
    Send(Blob(Dacl(), Group(), Owner(), Sacl()));
    EXPECT_EQ(CodeOf(*folder), Common::AccessDenied);
    EXPECT_STREQ(LabelOf(folder->last_error), "SetFileSecurityW");
    // Writing stops at the failed group write: owner and SACL are never attempted, and the failure
    // is reported under the SetFileSecurityW label.
    EXPECT_EQ(written_kinds,
              (std::vector<SECURITY_INFORMATION>{DACL_SECURITY_INFORMATION, GROUP_SECURITY_INFORMATION}));

    set_security_blob_request bad{};
    bad.code = control_code::set_security_blob;
    bad.name = L"a|b";
    folder->control(bad);
    // With no blob, the request alone would give FileCorrupted, yet CreateError is expected, so
    // the bad name is the error reported.
    EXPECT_EQ(CodeOf(*folder), Common::CreateError);
}

TEST_F(SecurityBlobTest, ABlobReadFromOneEntryIsWrittenToAnother) {
    MakeFile(L"from.txt", "x");
    MakeFile(L"to.txt", "y");
    security_blob read;
    // The parts are read from one entry through the real system calls; this fixture replaces
    // nothing.
    ASSERT_TRUE(read.read_from((L"\\\\?\\" + scratch + L"from.txt").c_str()));
    void* block = nullptr;
    const uint32_t length = read.serialize(&block);
    set_security_blob_request request{};
    request.code = control_code::set_security_blob;
    request.name = L"to.txt";
    request.blob = block;
    request.blob_size = length;
    folder->control(request);
    // The block is freed once the control call returns.
    std::free(block);
    EXPECT_TRUE(folder->is_ok()) << std::hex << CodeOf(*folder);
}

TEST(SecurityBlob, WithoutTheSystemsSecurityCalls) {
    // Both calls are replaced with empty pointers: reading must fail, while parsing, which needs
    // no system call, still succeeds, and applying reports NotSupported.
    auto get = replace_entry(security_entry().get_file_security, decltype(security_entry().get_file_security){});
    auto set = replace_entry(security_entry().set_file_security, decltype(security_entry().set_file_security){});
    security_blob blob;
    EXPECT_FALSE(blob.read_from(L"C:\\"));
    const Bytes dacl_only = Blob(Dacl());
    ASSERT_FALSE(blob.parse(dacl_only.data(), static_cast<uint32_t>(dacl_only.size())).IsError());
    EXPECT_EQ(blob.apply_to(L"C:\\").Code(), Common::NotSupported);
}

}  // namespace
