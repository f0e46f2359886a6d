// The package opener, the resource lookup, the message catalogue loader and
// ICU's data mapping.
#include <gtest/gtest.h>
#include <udatamem.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <cstdio>
#include <memory>

#include "core/base/message_table.h"
#include "launcher/catalogue.h"
#include "launcher/icu_data.h"
#include "launcher/package.h"
#include "launcher/readers/zip_file.h"
#include "tests/support/bytes.h"
#include "tests/support/catalogue_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/zip_writer.h"

namespace {

using fixtures::CatalogueText;
using fixtures::WriteCatalogue;
using fixtures::WriteFile;
using fixtures::ZipWriter;

// Each char becomes one wchar_t, so only ASCII text converts faithfully.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(Package, DatNameCutsAtTheLastDotOfTheWholePath) {
    // Everything from the last dot of the whole path onward is replaced by .dat. When no dot lies
    // past the first character, .dat is appended instead.
    const struct {
        const wchar_t* path;
        const wchar_t* dat;
    } cases[] = {
        {L"C:\\tools\\launcher.exe", L"C:\\tools\\launcher.dat"},
        {L"C:\\tools\\launcher.v2.exe", L"C:\\tools\\launcher.v2.dat"},
        {L"C:\\tools.d\\launcher", L"C:\\tools.dat"},  // the folder's dot counts
        {L"C:\\tools\\launcher", L"C:\\tools\\launcher.dat"},
        {L".launcher", L".launcher.dat"},  // a dot in first place is no cut point
    };
    for (const auto& c : cases) EXPECT_EQ(dat_path_for(c.path), c.dat) << c.path;
}

// Each test has its own scratch folder, with program.exe and program.dat side by side. The caches
// that open_package fills are released when the fixture is destroyed.
class PackageFiles : public testing::Test {
protected:
    std::string folder = fixtures::ScratchFolder();
    std::string program = folder + "\\program.exe";
    std::string dat = folder + "\\program.dat";
    zip_file* zip_cache = nullptr;
    ri_file* stream_cache = nullptr;

    ~PackageFiles() override { release_package(zip_cache, stream_cache); }

    zip_file* Open() { return open_package(Wide(program).c_str(), zip_cache, stream_cache); }
    // A member counts as present only if it opens and reports is_ok.
    bool Has(zip_file* package, const wchar_t* member) {
        file_object_ptr<i_file> file(package->open_file_by_name(member, false));
        return file && file->is_ok();
    }
};

TEST_F(PackageFiles, DatFileBesideTheProgramWins) {
    // The program file is MZ followed by an archive, so its archive lies after other bytes.
    ASSERT_TRUE(WriteFile(program, "MZ" + ZipWriter().Add("inside", "x").Build()));
    ASSERT_TRUE(WriteFile(dat, ZipWriter().Add("beside", "y").Build()));
    zip_file* package = Open();
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(Has(package, L"beside"));
    EXPECT_FALSE(Has(package, L"inside"));
    EXPECT_EQ(Open(), package) << "opened once and kept";
}

// A .dat that exists wins even when it holds no archive. A package is still returned, but the
// program's own archive is not consulted.
TEST_F(PackageFiles, DatFileWithoutArchiveIsNotPassedOver) {
    ASSERT_TRUE(WriteFile(program, "MZ" + ZipWriter().Add("inside", "x").Build()));
    ASSERT_TRUE(WriteFile(dat, "no archive here"));
    zip_file* package = Open();
    ASSERT_NE(package, nullptr);
    EXPECT_FALSE(Has(package, L"inside"));
}

TEST_F(PackageFiles, ProgramFileServesWithoutDatAndNothingIsCachedWhenNeitherOpens) {
    // With neither file present nothing opens, and stream_cache stays null, so the next call is
    // not held to the failure.
    EXPECT_EQ(Open(), nullptr);
    EXPECT_FALSE(stream_cache);
    ASSERT_TRUE(WriteFile(program, "MZ" + ZipWriter().Add("inside", "x").Build()));
    zip_file* package = Open();
    ASSERT_NE(package, nullptr) << "the next call tries again";
    // Lookup by name ignores case, so INSIDE finds inside.
    EXPECT_TRUE(Has(package, L"INSIDE"));
}

TEST_F(PackageFiles, WithoutTheProgramsPathNothingIsOpened) {
    // Cut from an empty path, the ".dat" name is a file of the current folder.
    const std::string current_dat = ".dat";
    ASSERT_TRUE(WriteFile(current_dat, ZipWriter().Add("files_ext.xml", "<r/>").Build()));
    // An empty program path gives no package, even though a .dat sits in the current folder.
    EXPECT_EQ(open_package(L"", zip_cache, stream_cache), nullptr);
    EXPECT_FALSE(stream_cache);
    // Removed so that later tests in the working folder do not find it.
    std::remove(current_dat.c_str());
}

// Each test decides a lookup mode of its own, whatever ran before it in
// the process.
TEST(ResourceLookup, FirstLookupFoundAsFileKeepsFilesFirst) {
    // A local mode that starts undecided keeps this test apart from the process-wide mode.
    resource_lookup mode = resource_lookup::undecided;
    // The test program's working folder holds ICU's data file.
    file_object_ptr<si_file> found(open_resource(U_ICUDATA_NAME ".dat", mode));
    ASSERT_TRUE(found);
    EXPECT_EQ(mode, resource_lookup::files_first);
    // Once files_first is decided, a miss does not change it.
    file_object_ptr<si_file> missing(open_resource("no-such-resource", mode));
    EXPECT_FALSE(missing);
    EXPECT_EQ(mode, resource_lookup::files_first);
    file_object_ptr<si_file> again(open_resource(U_ICUDATA_NAME ".dat", mode));
    EXPECT_TRUE(again) << "files are still tried";
}

TEST(ResourceLookup, FirstLookupWithoutFileSendsLaterOnesToThePackage) {
    resource_lookup mode = resource_lookup::undecided;
    file_object_ptr<si_file> missing(open_resource("no-such-resource", mode));
    EXPECT_FALSE(missing) << "the test program carries no package";
    EXPECT_EQ(mode, resource_lookup::package_only);
    // ICU's data file is in the working folder, yet once package_only is decided it is not found.
    file_object_ptr<si_file> data(open_resource(U_ICUDATA_NAME ".dat", mode));
    EXPECT_FALSE(data) << "files are no longer tried";
    EXPECT_EQ(mode, resource_lookup::package_only);
}

TEST(ResourceLookup, ProcessWideModeIsDecidedOnceByTheFirstLookup) {
    file_object_ptr<si_file> first(open_resource(U_ICUDATA_NAME ".dat"));
    // Uses the process-wide mode. Whatever the first lookup in the process decided, it is no
    // longer undecided, and a later miss leaves it as it is.
    const resource_lookup decided = resource_lookup_mode();
    EXPECT_NE(decided, resource_lookup::undecided);
    file_object_ptr<si_file> missing(open_resource("no-such-resource"));
    EXPECT_EQ(resource_lookup_mode(), decided);
}

// Load writes the bytes to a scratch file and loads them into a four-entry table. The block member
// owns the text, so the table's pointers stay valid for the rest of the test.
class Catalogue : public testing::Test {
protected:
    std::string path = fixtures::ScratchFolder() + "\\catalogue.msg";
    const void* table[4] = {};
    std::unique_ptr<char[]> block;

    bool Load(const std::string& bytes, uint32_t count = 4) {
        EXPECT_TRUE(WriteFile(path, bytes));
        return load_message_catalogue(path.c_str(), table, count, block);
    }
};

TEST_F(Catalogue, OffsetsBecomePointersIntoTheBlock) {
    // Entries 0 and 2 are not written, and entry 0 reads as an empty string. Entry 3 holds narrow
    // text and is read as char.
    ASSERT_TRUE(Load(WriteCatalogue({{1, u"one"}, {3, CatalogueText::Narrow("1")}}, 4)));
    EXPECT_STREQ(static_cast<const wchar_t*>(table[1]), L"one");
    EXPECT_STREQ(static_cast<const char*>(table[3]), "1");
    EXPECT_STREQ(static_cast<const wchar_t*>(table[0]), L"");
}

TEST_F(Catalogue, DamagedCataloguesAreRefusedAndTheTableStays) {
    const std::string good = WriteCatalogue({{1, u"one"}}, 4);
    // A copy of a good catalogue whose text-size field, bytes 4 to 7, is raised far past the
    // file's length.
    std::string size_beyond_file = good;
    size_beyond_file[4 + 3] = static_cast<char>(0xF0);  // a text block of almost 4 GB
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"count one short", WriteCatalogue({{1, u"one"}}, 3)},
        {"header cut", good.substr(0, 6)},
        {"offsets cut", good.substr(0, 8 + 4 * 2)},
        {"text block cut", good.substr(0, good.size() - 1)},
        {"text size beyond the file", size_beyond_file},
    };
    // Each refused load must leave all four entries null, so a failure leaves no pointer into a
    // block that was not kept.
    for (const auto& c : cases) {
        EXPECT_FALSE(Load(c.bytes)) << c.what;
        for (const void* entry : table) EXPECT_EQ(entry, nullptr) << c.what;
    }
    // A file that does not exist is refused too.
    EXPECT_FALSE(load_message_catalogue("no-such-catalogue.msg", table, 4, block));
}

TEST_F(Catalogue, OffsetAtOrPastTheBlockEndEmptiesOnlyItsOwnEntry) {
    std::string bytes = WriteCatalogue({{1, u"one"}, {3, u"three"}}, 4);
    // The text size sits at byte 4. Offsets follow the 8-byte header, with entry n at 8 + 4n, for
    // example entry 2 at 16.
    const uint32_t text_size = fixtures::GetU32(bytes, 4);
    const auto set_offset = [&](int entry, uint32_t offset) {
        std::string field;
        fixtures::PutU32(field, offset);
        bytes.replace(8 + 4 * entry, 4, field);
    };
    // An offset equal to the size already lies past the last byte, and 0xFFFFFFFF is the largest
    // offset the field can hold.
    set_offset(0, text_size);
    set_offset(2, 0xFFFFFFFF);
    ASSERT_TRUE(Load(bytes));
    for (int entry : {0, 2}) {
        // The entry is empty both as narrow and as wide text, so it must point at two zero bytes
        // at least.
        EXPECT_STREQ(static_cast<const wchar_t*>(table[entry]), L"") << entry;
        EXPECT_STREQ(static_cast<const char*>(table[entry]), "") << entry;
    }
    EXPECT_STREQ(static_cast<const wchar_t*>(table[1]), L"one");
    EXPECT_STREQ(static_cast<const wchar_t*>(table[3]), L"three");
}

// Where a text that starts at `text` ends (just after its terminator), when
// its terminator lies before `limit`; null otherwise.  Nothing at or beyond
// `limit` is read.
const char* NarrowEnd(const char* text, const char* limit) {
    for (const char* at = text; at < limit; ++at)
        if (*at == 0) return at + 1;
    return nullptr;
}
// Steps in two-byte units from text itself, so an odd start is scanned at odd addresses, as a wide
// read from that entry would be. It needs a zero pair, counted from the start, that ends at or
// before limit.
const char* WideEnd(const char* text, const char* limit) {
    for (const char* at = text; at + 2 <= limit; at += 2)
        if (at[0] == 0 && at[1] == 0) return at + 2;
    return nullptr;
}

TEST_F(Catalogue, EveryTextEndsInsideTheZeroTailWhateverItsWidthAndOffset) {
    for (const std::string text : {"abcd", "abcde"}) {  // a block of even and of odd size
        const uint32_t size = static_cast<uint32_t>(text.size());
        std::string bytes;
        // Header: count 4, then the text size, then offsets 0, 1, size-1 and size. For abcde that
        // is 0, 1, 4 and 5.
        fixtures::PutU32(bytes, 4);
        fixtures::PutU32(bytes, size);
        for (uint32_t offset : {0u, 1u, size - 1, size}) fixtures::PutU32(bytes, offset);
        bytes += text;  // no terminator anywhere in the block
        ASSERT_TRUE(Load(bytes));
        // Only the block and the zero tail after it may be read. Every entry, even the one at odd
        // offset 1, must end before that limit.
        const char* limit = block.get() + size + message_zero_tail;
        for (int entry = 0; entry < 4; ++entry) {
            SCOPED_TRACE(testing::Message() << "block " << size << ", entry " << entry);
            const char* start = static_cast<const char*>(table[entry]);
            EXPECT_NE(NarrowEnd(start, limit), nullptr);
            EXPECT_NE(WideEnd(start, limit), nullptr);
        }
        // Entry 0 reads the whole block, because the tail's first zero ends it.
        EXPECT_EQ(std::string(static_cast<const char*>(table[0])), text);
    }
}

TEST(IcuData, PathsAreMappedToResourceNames) {
    const std::string item = std::string("brkitr_test-item.res");
    // At 24 bytes, the smallest size that maps; the 23-byte file below is refused.
    ASSERT_TRUE(WriteFile(item, std::string(24, 'd')));
    const std::string small = "small-item.res";
    ASSERT_TRUE(WriteFile(small, std::string(23, 'd')));

    const struct {
        const char* path;
        bool mapped;
    } cases[] = {
        {".\\" U_ICUDATA_NAME "\\brkitr\\test-item.res", true},
        {".\\" U_ICUDATA_NAME ".dat", true},
        {".\\" U_ICUDATA_NAME "\\small-item.res", false},  // under 24 bytes
        {U_ICUDATA_NAME ".dat", false},                    // not below "."
        {".\\other\\brkitr\\test-item.res", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        // Each case starts from a freshly initialized UDataMemory, so a refused path must leave
        // map null.
        UDataMemory memory;
        UDataMemory_init(&memory);
        EXPECT_EQ(map_icu_data_file(&memory, c.path), c.mapped) << (c.path ? c.path : "null");
        EXPECT_EQ(memory.map != nullptr, c.mapped);
        if (!c.mapped) continue;
        // On success, the header is read from the start of the mapping.
        EXPECT_EQ(memory.pHeader, memory.map);
        unmap_icu_data_file(&memory);
        EXPECT_EQ(memory.map, nullptr);
        EXPECT_EQ(memory.length, 0);
    }
    // Both files sit in the working folder and are removed so that they do not outlive the test.
    std::remove(item.c_str());
    std::remove(small.c_str());
}

// ICU maps its data through the launcher's own mapping, which reads it with
// the resource hook: a German number format needs the data file's locale
// data, which this test program has nowhere else.  As in the launcher, the
// message catalogue is the process's first lookup and is found as a file,
// so that ICU's later requests try the folders too.
TEST(IcuData, IcuLoadsItsLocaleDataThroughTheResourceHook) {
    const void* table[message_table_size] = {};
    std::unique_ptr<char[]> block;
    // Stops here if the catalogue cannot be loaded, since ICU's first request would then decide
    // the lookup mode itself.
    ASSERT_TRUE(load_message_catalogue(fixtures::MessageCataloguePath().c_str(), table, message_table_size, block));
    ASSERT_EQ(resource_lookup_mode(), resource_lookup::files_first);

    UErrorCode status = U_ZERO_ERROR;
    // createInstance sets status, and an error there means the German locale data could not be
    // loaded.
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale("de", "DE"), status));
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    icu::UnicodeString text;
    format->format(1234567.5, text);
    std::string shown;
    text.toUTF8String(shown);
    EXPECT_EQ(shown, "1.234.567,5") << "the root locale's digits without the data";
}

}  // namespace
