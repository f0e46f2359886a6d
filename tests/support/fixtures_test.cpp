// The fixture writers and helper programs that later tests stand on.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

#include "platform/win32.h"
#include "tests/support/bytes.h"
#include "tests/support/catalogue_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/zip_writer.h"

namespace fixtures {
namespace {

// Starts at the block (8 header bytes plus 4 per offset, so 36 for count 7) plus the entry's
// offset, and collects UTF-16LE units until a zero unit.
std::u16string WideEntry(const std::string& catalogue, unsigned index) {
    const uint32_t count = GetU32(catalogue, 0);
    const size_t block = 8 + 4 * size_t{count};
    std::u16string text;
    for (size_t at = block + GetU32(catalogue, 8 + 4 * index);; at += 2) {
        const char16_t unit = GetU16(catalogue, at);
        if (!unit) return text;
        text.push_back(unit);
    }
}

// The entry's text runs from its offset to the first NUL byte, read through the string's C view.
std::string NarrowEntry(const std::string& catalogue, unsigned index) {
    const size_t block = 8 + 4 * size_t{GetU32(catalogue, 0)};
    return catalogue.c_str() + block + GetU32(catalogue, 8 + 4 * index);
}

TEST(CatalogueWriter, WritesHeaderOffsetsAndBothKindsOfText) {
    // Block trace: shared empty text at 0, "two" at 2 ending at 10, narrow "1" at 10 ending at 12,
    // the two-unit text at 12; entries 0, 1, 3 and 4 keep offset 0.
    const std::string catalogue =
        WriteCatalogue({{2, u"two"}, {5, CatalogueText::Narrow("1")}, {6, u"\u00e9\u20ac"}}, 7);
    EXPECT_EQ(GetU32(catalogue, 0), 7u);
    EXPECT_EQ(GetU32(catalogue, 4), catalogue.size() - 8 - 4 * 7);
    EXPECT_EQ(WideEntry(catalogue, 2), u"two");
    EXPECT_EQ(NarrowEntry(catalogue, 5), "1");
    EXPECT_EQ(WideEntry(catalogue, 6), u"\u00e9\u20ac");
    EXPECT_EQ(WideEntry(catalogue, 0), u"");
    EXPECT_EQ(GetU32(catalogue, 8 + 4 * 6) % 2, 0u) << "UTF-16 texts stay aligned";
}

TEST(CatalogueWriter, BuildCatalogueHoldsTheSystemTexts) {
    std::string catalogue;
    ASSERT_TRUE(ReadFile(MessageCataloguePath(), catalogue));
    ASSERT_EQ(GetU32(catalogue, 0), 984u);
    // The file must be exactly the header, 984 offsets and the stated text size, with nothing
    // beyond.
    ASSERT_EQ(catalogue.size(), 8 + 4 * 984 + size_t{GetU32(catalogue, 4)});
    EXPECT_EQ(WideEntry(catalogue, 714), u"Access to the file is denied.");
    EXPECT_EQ(WideEntry(catalogue, 273), u" bytes");
    EXPECT_EQ(WideEntry(catalogue, 353).back(), u' ') << "the closing blank is part of the text";
    EXPECT_EQ(NarrowEntry(catalogue, 501), "1");
    EXPECT_EQ(WideEntry(catalogue, 726), u"");
}

// Reads member `index` back through the central directory and zlib.
std::string ReadMember(const std::string& zip, unsigned index, std::string& name) {
    // The end record is found by searching back for its signature; its field at +16 gives where
    // the central directory starts.
    const size_t end = zip.rfind(std::string("PK\5\6", 4));
    size_t entry = GetU32(zip, end + 16);
    // Skips earlier central entries: each is 46 fixed bytes plus its name, extra-field and comment
    // lengths at +28, +30 and +32.
    for (unsigned i = 0; i < index; ++i)
        entry += 46 + GetU16(zip, entry + 28) + GetU16(zip, entry + 30) + GetU16(zip, entry + 32);
    const uint16_t method = GetU16(zip, entry + 10);
    const uint32_t packed = GetU32(zip, entry + 20), size = GetU32(zip, entry + 24);
    name = zip.substr(entry + 46, GetU16(zip, entry + 28));
    const size_t local = GetU32(zip, entry + 42);
    // Data follows the local header's 30 fixed bytes plus that header's own name and extra
    // lengths, which need not match the central entry's.
    const size_t data = local + 30 + GetU16(zip, local + 26) + GetU16(zip, local + 28);
    std::string out(zip, data, packed);
    // Method 8 is deflate; window bits -15 selects raw deflate with no zlib header, and the output
    // is sized from the uncompressed size.
    if (method == 8) {
        std::string inflated(size, '\0');
        z_stream stream{};
        inflateInit2(&stream, -15);
        stream.next_in = reinterpret_cast<Bytef*>(out.data());
        stream.avail_in = packed;
        stream.next_out = reinterpret_cast<Bytef*>(inflated.data());
        stream.avail_out = size;
        EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
        inflateEnd(&stream);
        out = inflated;
    }
    // Compares the data, after any inflation, with the CRC stored in the central entry at +16.
    EXPECT_EQ(Crc32(out), GetU32(zip, entry + 16));
    return out;
}

TEST(ZipWriter, StoredAndDeflatedMembersReadBack) {
    const std::string big(100000, 'x');
    const std::string zip =
        ZipWriter().Add("files_ext.xml", "<a/>", ZipMethod::Stored).Add("dir/tool.exe", big).Build("comment");
    std::string name;
    EXPECT_EQ(ReadMember(zip, 0, name), "<a/>");
    EXPECT_EQ(name, "files_ext.xml");
    EXPECT_EQ(ReadMember(zip, 1, name), big);
    EXPECT_EQ(name, "dir/tool.exe");
    // 100000 repeated bytes deflate far below a tenth of their size, which shows the default
    // method compresses.
    EXPECT_LT(zip.size(), big.size() / 10) << "the second member is deflated";
    EXPECT_EQ(zip.substr(zip.size() - 7), "comment");
}

// Appended writes the program bytes followed by the archive into one file; DatBeside keeps the
// program alone and writes the archive to a .dat of the same stem.
TEST(ZipWriter, LauncherPackageAppendedOrBeside) {
    const std::string folder = ScratchFolder();
    ASSERT_TRUE(WriteFile(folder + "\\program.exe", "MZ-program"));
    const std::string zip = ZipWriter().Add("a", "b").Build();

    ASSERT_TRUE(WriteLauncherWithPackage(folder + "\\program.exe", zip, folder + "\\one.exe", PackageForm::Appended));
    std::string bytes;
    ASSERT_TRUE(ReadFile(folder + "\\one.exe", bytes));
    EXPECT_EQ(bytes, "MZ-program" + zip);

    ASSERT_TRUE(
        WriteLauncherWithPackage(folder + "\\program.exe", zip, folder + "\\two.exe", PackageForm::DatBeside));
    ASSERT_TRUE(ReadFile(folder + "\\two.exe", bytes));
    EXPECT_EQ(bytes, "MZ-program");
    ASSERT_TRUE(ReadFile(folder + "\\two.dat", bytes));
    EXPECT_EQ(bytes, zip);
}

TEST(ChildProbe, RecordsCommandLineAndFolderAndExitsWithItsCode) {
    const std::string folder = ScratchFolder();
    const ChildProbeRecord record(folder + "\\record.txt");

    // The probe records its raw command line, so the expected line is this exact quoted string, a
    // tab and the folder given as its working folder.
    std::string command = "\"" + ChildProbePath() + "\" first exit=42 last";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                               &process))
        << GetLastError();
    EXPECT_EQ(WaitForExitCode(process), 42u);
    EXPECT_EQ(record.Read(), command + "\t" + folder + "\n");
}

}  // namespace
}  // namespace fixtures
