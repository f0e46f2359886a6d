/*
 * Tests zip_file reading archives held in a memory_stream. Most archives are built with ZipWriter,
 * and some are then damaged at header offsets that archive_layout locates. read_member drains a
 * member the way a stream copy does. The tests cover contents in any chunk size, interleaved
 * reads, listing and its end, name lookup against a reference walk, finding an archive behind
 * other data, the codes of damaged archives and where errors stay, folder and identifier
 * operations, running out of memory, and archives from other writers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/readers/zip_file.h"
#include "tests/core/allocation_probe.h"
#include "tests/launcher/readers/memory_stream.h"
#include "tests/support/bytes.h"
#include "tests/support/zip_writer.h"

namespace {

using fixtures::GetU16;
using fixtures::GetU32;
using fixtures::ZipMethod;
using fixtures::ZipWriter;

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Byte i is (i * 7 + 3) & 0xFF, which gives 3, 10, 17 and so on and repeats every 256 bytes.
std::string sawtooth(size_t length) {
    std::string out(length, '\0');
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return out;
}

// A 45-byte line repeated 60 times makes 2700 bytes.
const std::string text_body = repeated("The quick brown fox jumps over the lazy dog.\n", 60);
const std::string binary_body = sawtooth(70000);  // more than one 32 KiB input block

std::string sample_archive(const std::string& comment = "") {
    return ZipWriter()
        .Add("a.txt", text_body, ZipMethod::Stored)
        .Add("b.bin", binary_body, ZipMethod::Deflated)
        .Build(comment);
}

struct archive_in_memory {
    // stream is declared before archive, so it is constructed first and destroyed last, and the
    // archive constructor receives a finished stream.
    explicit archive_in_memory(std::string bytes) : stream(std::move(bytes)), archive(&stream) {}
    memory_stream stream;
    zip_file archive;
};

struct read_result {
    std::string data;
    uint32_t code;  // the member's error, or the archive's when it did not open
};

// Reads a member as the stream copy does: until a read delivers nothing.
read_result read_member(zip_file& archive, const wchar_t* name, uint32_t chunk = 4096) {
    file_object_ptr<i_file> member(archive.open_file_by_name(name, false));
    // When the open fails there is no member, so the archive's error is answered instead.
    if (!member) return {"", archive.last_error.Code()};
    std::string data;
    std::vector<char> buffer(chunk);
    // got starts at 1 so the loop runs at least once. The loop ends at the first read that
    // delivers nothing, whether at the end or on an error; the member's code then tells the two
    // apart.
    for (uint32_t got = 1; got != 0;) {
        member->read(buffer.data(), chunk, &got);
        data.append(buffer.data(), got);
    }
    return {data, member->last_error.Code()};
}

// Where the records of a well-formed archive without comment lie.
struct archive_layout {
    // These are the standard records. The end record is the last 22 bytes when there is no
    // comment, with the entry count at +10 and the directory offset at +16. Each central record is
    // 46 bytes plus the name, extra and comment lengths found at +28, +30 and +32, and it holds
    // its local header offset at +42.
    explicit archive_layout(const std::string& zip) : end_record(zip.size() - 22) {
        size_t at = GetU32(zip, end_record + 16);
        for (unsigned i = 0; i < GetU16(zip, end_record + 10); ++i) {
            central.push_back(at);
            local.push_back(GetU32(zip, at + 42));
            at += 46 + GetU16(zip, at + 28) + GetU16(zip, at + 30) + GetU16(zip, at + 32);
        }
    }
    size_t data_of(const std::string& zip, int member) const {
        // Member data starts after the 30-byte local header, the name (its length is at +26) and
        // the extra field (its length is at +28).
        return local[member] + 30 + GetU16(zip, local[member] + 26) + GetU16(zip, local[member] + 28);
    }
    size_t end_record;
    std::vector<size_t> central;
    std::vector<size_t> local;
};

// Overwrites the two bytes at at, in place, with PutU16's encoding of value; put_u32 does the same
// for four bytes.
void put_u16(std::string& zip, size_t at, uint16_t value) {
    std::string bytes;
    fixtures::PutU16(bytes, value);
    zip.replace(at, 2, bytes);
}

void put_u32(std::string& zip, size_t at, uint32_t value) {
    std::string bytes;
    fixtures::PutU32(bytes, value);
    zip.replace(at, 4, bytes);
}

TEST(ZipReader, ReadsStoredAndDeflatedMembersInAnyChunkSize) {
    archive_in_memory zip(sample_archive());
    ASSERT_TRUE(zip.archive.is_ok());
    EXPECT_EQ(zip.archive.base_offset(), 0);
    // Chunks of 1 and 7 bytes split every block, while 1 MiB takes a member in one read.
    for (uint32_t chunk : {1u, 7u, 4096u, 1u << 20}) {
        SCOPED_TRACE(chunk);
        const read_result text = read_member(zip.archive, L"a.txt", chunk);
        EXPECT_EQ(text.code, 0u);
        EXPECT_TRUE(text.data == text_body);
        const read_result binary = read_member(zip.archive, L"b.bin", chunk);
        EXPECT_EQ(binary.code, 0u);
        EXPECT_TRUE(binary.data == binary_body);
    }
}

TEST(ZipReader, MembersOfOneArchiveReadAlternately) {
    archive_in_memory zip(sample_archive());
    file_object_ptr<i_file> text(zip.archive.open_file_by_name(L"a.txt", false));
    file_object_ptr<i_file> binary(zip.archive.open_file_by_name(L"b.bin", false));
    ASSERT_TRUE(text && binary);
    std::string text_read, binary_read;
    char buffer[333];
    // Both members draw on the one memory_stream, so alternating 333-byte reads checks that each
    // keeps its own place; the loop runs until both deliver nothing.
    for (uint32_t got_text = 1, got_binary = 1; got_text + got_binary != 0;) {
        text->read(buffer, sizeof buffer, &got_text);
        text_read.append(buffer, got_text);
        binary->read(buffer, sizeof buffer, &got_binary);
        binary_read.append(buffer, got_binary);
    }
    EXPECT_TRUE(text->is_ok() && binary->is_ok());
    EXPECT_TRUE(text_read == text_body);
    EXPECT_TRUE(binary_read == binary_body);
}

TEST(ZipReader, ListsMembersInDirectoryOrderThenEnds) {
    archive_in_memory zip(sample_archive());
    file_object_ptr<i_dir::iterator> entries(zip.archive.list_entries());
    ASSERT_TRUE(entries);
    EXPECT_STREQ(entries->name(), L"a.txt");
    EXPECT_EQ(entries->size(), text_body.size());
    EXPECT_EQ(entries->stored_size(), text_body.size());
    EXPECT_EQ(entries->kind(), entry_kind::file);
    entries->next();
    EXPECT_STREQ(entries->name(), L"b.bin");
    EXPECT_EQ(entries->size(), binary_body.size());
    EXPECT_LT(entries->stored_size(), binary_body.size());
    // Stepping past the last entry sets EndOfFile and keeps the name, while the size becomes 0.
    entries->next();
    EXPECT_EQ(entries->last_error.Code(), Common::EndOfFile);
    EXPECT_STREQ(entries->name(), L"b.bin");  // the last name stays
    EXPECT_EQ(entries->size(), 0u);
}

TEST(ZipReader, LooksUpNamesFoldingOnlyAsciiLettersAndSlashes) {
    const std::string stored_latin1 = "caf\xE9.txt";
    archive_in_memory zip(ZipWriter()
                              .Add("docs/Guide.txt", "guide", ZipMethod::Stored)
                              .Add("back\\slash.txt", "never", ZipMethod::Stored)
                              .Add(stored_latin1, "latin", ZipMethod::Stored)
                              .Build());
    const struct {
        const wchar_t* requested;
        const char* expected;  // null when not found
    } cases[] = {
        {L"docs/Guide.txt", "guide"},  {L"DOCS\\guide.TXT", "guide"}, {L"docs/Guide.tx", nullptr},
        {L"docs/Guide.txt2", nullptr}, {L"back\\slash.txt", nullptr}, {L"back/slash.txt", nullptr},
        {L"caf\u00e9.txt", "latin"},   {L"CAF\u00c9.TXT", nullptr},  // only ASCII letters fold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.requested)));
        const read_result result = read_member(zip.archive, c.requested);
        if (c.expected) {
            EXPECT_EQ(result.code, 0u);
            EXPECT_EQ(result.data, c.expected);
        } else {
            EXPECT_EQ(result.code, Common::EndOfFile);  // the end of the listing, moved to the archive
        }
    }
}

// The lookup's rule restated: ASCII letters fold on both sides, a requested
// '\\' counts as '/', a stored '\\' never matches.
bool walk_name_matches(const std::wstring& requested, const std::wstring& stored) {
    // Upper-cases a to z only, by subtracting 32, and leaves every other character as it is.
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; };
    if (requested.size() != stored.size()) return false;
    for (size_t i = 0; i < stored.size(); ++i) {
        // For example, DIR\SUB.txt against dir/Sub.txt: the backslash becomes / and both sides
        // upper-case to DIR/SUB.TXT, so they match. A stored backslash fails even against a
        // requested one.
        const wchar_t asked = requested[i] == L'\\' ? L'/' : upper(requested[i]);
        if (stored[i] == L'\\' || asked != upper(stored[i])) return false;
    }
    return true;
}

// Lookups by name answer what a walk of the listing answers: the first
// matching entry, positioned so that the listing goes on from it.
TEST(ZipReader, LookupByNameAnswersAsAWalkOfTheDirectory) {
    ZipWriter writer;
    const char* stored[] = {"Setup.exe", "setup.EXE", "dir/Sub.txt", "dir\\back.txt", "caf\xE9", "same", "same", "a",
                            "A",         ""};
    // Entry i holds i + 1 bytes, so a size tells which entry it came from.
    for (size_t i = 0; i < sizeof stored / sizeof *stored; ++i)
        writer.Add(stored[i], std::string(i + 1, 'x'), ZipMethod::Stored);
    archive_in_memory zip(writer.Build());

    std::vector<std::wstring> listed;
    file_object_ptr<i_dir::iterator> entries(zip.archive.list_entries());
    // The listing ends once the iterator's error is set; the names it collects are the reference
    // for the walk.
    for (; entries->is_ok(); entries->next()) listed.push_back(entries->name());
    ASSERT_EQ(listed.size(), sizeof stored / sizeof *stored);

    // The requests cover case variants, both kinds of slash, the two equal names same, the empty
    // name, cut and extended stored names, and non-ASCII letters that ASCII folding leaves alone.
    const wchar_t* requests[] = {L"Setup.exe",     L"SETUP.EXE",    L"setup.exe", L"dir/sub.TXT", L"DIR\\SUB.txt",
                                 L"dir\\back.txt", L"dir/back.txt", L"caf\u00e9", L"CAF\u00c9",   L"caf\u01e9",
                                 L"same",          L"SAME",         L"a",         L"A",           L"",
                                 L"Setup.ex",      L"Setup.exe.",   L"dir",       L"dir/",        L"\u0141"};
    for (const wchar_t* request : requests) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(request)));
        size_t first = 0;
        while (first < listed.size() && !walk_name_matches(request, listed[first])) ++first;

        // The iterator answered stands on the match. SETUP.EXE, for example, stands on Setup.exe
        // (size 1), and one step on reaches setup.EXE.
        file_object_ptr<i_dir::iterator> found(zip.archive.find_by_name(request));
        if (first == listed.size()) {
            EXPECT_FALSE(found);
            EXPECT_EQ(zip.archive.last_error.Code(), Common::EndOfFile);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->name(), listed[first]);
        EXPECT_EQ(found->size(), first + 1);  // the first of equal names
        found->next();
        // Stepping on must continue the listing. From the last entry, which is what the empty
        // request matches, a step reaches EndOfFile.
        if (first + 1 < listed.size()) {
            EXPECT_EQ(found->name(), listed[first + 1]);
        } else {
            EXPECT_EQ(found->last_error.Code(), Common::EndOfFile);
        }
    }
}

TEST(ZipReader, FindsAnArchiveBehindOtherDataAndUpToTheLongestComment) {
    const std::string filler(7 * 1024 * 1024, 'F');
    archive_in_memory behind(filler + sample_archive());
    ASSERT_TRUE(behind.archive.is_ok());
    EXPECT_EQ(behind.archive.base_offset(), static_cast<int64_t>(filler.size()));
    EXPECT_EQ(read_member(behind.archive, L"b.bin").code, 0u);

    // The end record and the comment take 22 + 65513 = 65535 bytes, and this archive opens. One
    // comment byte more makes 65536 bytes, and that archive is refused as corrupted.
    archive_in_memory longest(sample_archive(std::string(65513, 'c')));
    EXPECT_TRUE(longest.archive.is_ok());
    EXPECT_EQ(read_member(longest.archive, L"a.txt").data, text_body);

    archive_in_memory too_long(sample_archive(std::string(65514, 'c')));
    EXPECT_EQ(too_long.archive.last_error.Code(), Common::FileCorrupted);
}

TEST(ZipReader, RefusesAStreamTooShortForAnArchiveWithoutReadingIt) {
    // The archive is refused when constructed, without a single read; list_entries then answers
    // null and leaves the code as it was.
    archive_in_memory zip(std::string(23, '\0'));
    EXPECT_EQ(zip.archive.last_error.Code(), Common::FileCorrupted);
    EXPECT_EQ(zip.stream.reads(), 0);
    EXPECT_EQ(zip.archive.list_entries(), nullptr);
    EXPECT_EQ(zip.archive.last_error.Code(), Common::FileCorrupted);
}

// Damaged archives fail with the reader's codes and never read outside what
// they hold.
TEST(ZipReader, HostileArchivesFailWithTheirCodes) {
    using mutation = std::function<void(std::string&, const archive_layout&)>;
    // Each case damages a fresh sample_archive. It gives the archive's error after opening (0 when
    // the archive opened) and the code read_member answers for one member. The offsets follow the
    // standard headers. The end record has the disk at +4, the counts at +8 and +10, and the
    // directory size and offset at +12 and +16. A central record has the method at +10, the CRC at
    // +16 and the sizes at +20 and +24. A local header has the flags at +6, the method at +8, the
    // CRC at +14 and the uncompressed size at +22.
    const struct {
        const char* what;
        mutation damage;
        uint32_t archive_code;
        const wchar_t* member;
        uint32_t member_code;
    } cases[] = {
        {"entries on this disk differ from the total",
         [](std::string& z, const archive_layout& l) { put_u16(z, l.end_record + 8, 1); }, Common::FileCorrupted,
         L"a.txt", Common::FileCorrupted},
        {"no entries",
         [](std::string& z, const archive_layout& l) {
             // With both counts at zero, an archive without entries is refused.
             put_u16(z, l.end_record + 8, 0);
             put_u16(z, l.end_record + 10, 0);
         },
         Common::FileCorrupted, L"a.txt", Common::FileCorrupted},
        {"another disk", [](std::string& z, const archive_layout& l) { put_u16(z, l.end_record + 4, 1); },
         Common::FileCorrupted, L"a.txt", Common::FileCorrupted},
        {"directory larger than what precedes the end record",
         [](std::string& z, const archive_layout& l) { put_u32(z, l.end_record + 12, 0x7FFFFFFF); },
         Common::FileCorrupted, L"a.txt", Common::FileCorrupted},
        {"directory offset that wraps in 32 bits",
         [](std::string& z, const archive_layout& l) { put_u32(z, l.end_record + 16, 0xFFFFFFF0); },
         Common::FileCorrupted, L"a.txt", Common::FileCorrupted},
        {"name length past the directory copy",
         [](std::string& z, const archive_layout& l) { put_u16(z, l.central[0] + 28, 0xFFFF); }, 0, L"a.txt",
         Common::FileCorrupted},
        {"comment length past the directory copy",
         [](std::string& z, const archive_layout& l) { put_u16(z, l.central[0] + 32, 0x8000); }, 0, L"b.bin",
         Common::FileCorrupted},
        {"damage behind the member looked up",
         [](std::string& z, const archive_layout& l) { put_u16(z, l.central[1] + 32, 0x8000); }, 0, L"A.TXT", 0},
        {"more entries counted than recorded",
         [](std::string& z, const archive_layout& l) {
             // The directory still holds two records, so opening succeeds; only a lookup of a name
             // matching neither record walks on to the missing third and fails.
             put_u16(z, l.end_record + 8, 3);
             put_u16(z, l.end_record + 10, 3);
         },
         0, L"missing", Common::FileCorrupted},
        {"local header beyond the stream",
         [](std::string& z, const archive_layout& l) { put_u32(z, l.central[0] + 42, 0x7FFFFFF0); }, 0, L"a.txt",
         Common::ReadError},
        {"local header signature", [](std::string& z, const archive_layout& l) { z[l.local[0]] = 'X'; }, 0, L"a.txt",
         Common::FileCorrupted},
        {"local CRC differs from the directory's",
         [](std::string& z, const archive_layout& l) { z[l.local[0] + 14] ^= 1; }, 0, L"a.txt",
         Common::FileCorrupted},
        {"local CRC differs but the sizes follow the data",
         [](std::string& z, const archive_layout& l) {
             // Setting bit 3 of the local flags lets the read succeed despite the changed local
             // CRC; the case above, without that bit, fails.
             z[l.local[0] + 14] ^= 1;
             z[l.local[0] + 6] |= 8;
         },
         0, L"a.txt", 0},
        {"unsupported method",
         [](std::string& z, const archive_layout& l) {
             // With method 12 in both headers, the member opens but reading answers NotSupported.
             put_u16(z, l.central[0] + 10, 12);
             put_u16(z, l.local[0] + 8, 12);
         },
         0, L"a.txt", Common::NotSupported},
        {"wrong CRC in both headers",
         [](std::string& z, const archive_layout& l) {
             // When both CRCs are changed alike, the headers agree, and the check of the data
             // fails.
             z[l.central[0] + 16] ^= 1;
             z[l.local[0] + 14] ^= 1;
         },
         0, L"a.txt", Common::FileCorrupted},
        {"altered deflated data", [](std::string& z, const archive_layout& l) { z[l.data_of(z, 1) + 100] ^= 0x55; },
         0, L"b.bin", Common::FileCorrupted},
        {"deflated member shorter than its recorded size",
         [](std::string& z, const archive_layout& l) {
             // Both headers record an uncompressed size 100 bytes beyond what the data inflates
             // to.
             put_u32(z, l.central[1] + 24, static_cast<uint32_t>(binary_body.size() + 100));
             put_u32(z, l.local[1] + 22, static_cast<uint32_t>(binary_body.size() + 100));
         },
         0, L"b.bin", Common::FileCorrupted},
        {"stored member longer than its data",
         [](std::string& z, const archive_layout& l) {
             // b.bin becomes a stored member with sizes far past its bytes and bit 3 set in the
             // local flags, so reading runs out of data.
             put_u32(z, l.central[1] + 20, 0x00FFFFFF);
             put_u32(z, l.central[1] + 24, 0x00FFFFFF);
             put_u16(z, l.central[1] + 10, 0);
             put_u16(z, l.local[1] + 8, 0);
             z[l.local[1] + 6] |= 8;
         },
         0, L"b.bin", Common::FileCorrupted},
    };
    // The layout is taken before the damage. In the case where the damage lies behind the member
    // looked up, the broken second record harms neither the opening nor the reading of a.txt,
    // which is asked for in upper case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = sample_archive();
        c.damage(bytes, archive_layout(bytes));
        archive_in_memory zip(bytes);
        EXPECT_EQ(zip.archive.last_error.Code(), c.archive_code);
        EXPECT_EQ(read_member(zip.archive, c.member).code, c.member_code);
    }
}

TEST(ZipReader, UnsupportedMethodGivesAnInertMember) {
    std::string bytes = sample_archive();
    const archive_layout layout(bytes);
    // Only the central method changes, so the open succeeds and the archive stays ok; the failure
    // comes with the first read, which delivers nothing.
    put_u16(bytes, layout.central[0] + 10, 12);
    archive_in_memory zip(bytes);
    file_object_ptr<i_file> member(zip.archive.open_file_by_name(L"a.txt", false));
    ASSERT_TRUE(member);
    EXPECT_TRUE(zip.archive.is_ok());
    char buffer[16];
    uint32_t got = 99;
    member->read(buffer, sizeof buffer, &got);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(member->last_error.Code(), Common::NotSupported);
}

TEST(ZipReader, FailedStreamReadStaysWithTheMember) {
    const std::string bytes = sample_archive();
    const archive_layout layout(bytes);
    archive_in_memory zip(bytes);
    const size_t text_data = layout.data_of(bytes, 0);
    // The stream fails any read that touches the first data byte of a.txt.
    zip.stream.fail_reads_in(text_data, text_data + 1);

    file_object_ptr<i_file> member(zip.archive.open_file_by_name(L"a.txt", false));
    ASSERT_TRUE(member);
    char buffer[64];
    uint32_t got = 0;
    member->read(buffer, sizeof buffer, &got);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(member->last_error.Code(), Common::ReadError);
    EXPECT_EQ(member->last_error.GetCause().Code(), Common::ReadError);  // the stream's own error
    // No error is left pending in the stream. memory_stream does no reading while an error is
    // pending, so reading b.bin in full depends on this.
    EXPECT_TRUE(zip.stream.is_ok());

    const read_result other = read_member(zip.archive, L"b.bin");
    EXPECT_EQ(other.code, 0u);
    EXPECT_TRUE(other.data == binary_body);
}

TEST(ZipReader, ExactSizeReadGetsDamageReportedWithTheLastByte) {
    std::string bytes = sample_archive();
    const archive_layout layout(bytes);
    bytes[layout.data_of(bytes, 0) + 3] ^= 1;  // stored data no longer matches its CRC
    archive_in_memory zip(bytes);
    file_object_ptr<i_file> member(zip.archive.open_file_by_name(L"a.txt", false));
    ASSERT_TRUE(member);
    std::string data(text_body.size(), '\0');
    // A read of exactly the member's size never asks for more, so the CRC damage must be reported
    // on this read, together with the last byte.
    member->read_exact(&data[0], static_cast<uint32_t>(data.size()));
    EXPECT_EQ(member->last_error.Code(), Common::FileCorrupted);
}

TEST(ZipReader, EmptyMemberEndsAtOnce) {
    archive_in_memory zip(
        ZipWriter().Add("empty", "", ZipMethod::Stored).Add("void", "", ZipMethod::Deflated).Build());
    for (const wchar_t* name : {L"empty", L"void"}) {
        const read_result result = read_member(zip.archive, name);
        EXPECT_EQ(result.code, 0u);
        EXPECT_TRUE(result.data.empty());
    }
}

TEST(ZipReader, FolderOperations) {
    archive_in_memory zip(sample_archive());

    file_object_ptr<i_dir> copy(zip.archive.open_dir_by_name(L"."));
    ASSERT_TRUE(copy);
    EXPECT_EQ(zip.archive.relation_to(copy.get()), 2);
    EXPECT_EQ(zip.archive.relation_to(&zip.archive), 0);

    const wchar_t* path = L"dir/b.bin";
    file_object_ptr<i_dir> parent(zip.archive.open_path_parent(&path));
    EXPECT_TRUE(parent);
    EXPECT_STREQ(path, L"dir/b.bin");

    // Sub-folders are refused with NotSupported. self_entry answers null, opening by a null
    // identifier fails with OpenError, and finding by one fails with FileNotFound.
    EXPECT_EQ(zip.archive.open_dir_by_name(L"sub"), nullptr);
    EXPECT_EQ(zip.archive.last_error.Code(), Common::NotSupported);
    EXPECT_EQ(zip.archive.self_entry(), nullptr);
    EXPECT_EQ(zip.archive.open_file_by_identifier(nullptr, false), nullptr);
    EXPECT_EQ(zip.archive.last_error.Code(), Common::OpenError);
    EXPECT_EQ(zip.archive.find_by_identifier(nullptr), nullptr);
    EXPECT_EQ(zip.archive.last_error.Code(), Common::FileNotFound);

    // An identifier from one archive object opens the member in its copy.
    file_object_ptr<i_dir::iterator> found(zip.archive.find_by_name(L"B.BIN"));
    ASSERT_TRUE(found);
    std::unique_ptr<file_identifier> identifier(found->identifier());
    // A clone compares equal (0) to its source, while the identifier of the first listed member
    // compares as 1.
    std::unique_ptr<file_identifier> clone(identifier->clone());
    EXPECT_EQ(zip.archive.compare_identifiers(identifier.get(), clone.get()), 0);
    file_object_ptr<i_dir::iterator> first(zip.archive.list_entries());
    std::unique_ptr<file_identifier> other(first->identifier());
    EXPECT_EQ(zip.archive.compare_identifiers(identifier.get(), other.get()), 1);

    // The clone, taken from the archive, opens b.bin through the copy; the member knows its size
    // but cannot rewind.
    file_object_ptr<i_file> member(copy->open_file_by_identifier(clone.get(), false));
    ASSERT_TRUE(member);
    auto* sized = dynamic_cast<sized_file*>(member.get());
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->size(), binary_body.size());
    sized->rewind();
    EXPECT_EQ(member->last_error.Code(), Common::NotSupported);
}

// Runs `operation` after `prepare` once per allocation that it makes, that
// allocation failing; every run must leave out of memory (the operation
// answers the code it left) and none may throw, and the run in which none
// fails must succeed (0).  Answers the number of failing runs.
int FailEachAllocation(const std::function<void()>& prepare, const std::function<uint32_t()>& operation) {
    int runs = 0;
    // Take an operation that makes three allocations. Runs fail at k = 0, 1 and 2, and each must
    // answer OutOfMemory. At k = 3 nothing fails, the code must be 0, and 3 is answered.
    for (long k = 0; k < 100000; ++k) {
        prepare();
        // The probe is created after prepare, so allocations made in prepare are neither counted
        // nor failed.
        fixtures::AllocationProbe probe;
        probe.FailAfter(k);
        uint32_t code = 0;
        bool threw = false;
        try {
            code = operation();
        } catch (...) {
            threw = true;
        }
        EXPECT_FALSE(threw) << "allocation " << k;
        if (threw) return runs;
        if (!probe.Failed()) {
            EXPECT_EQ(code, 0u) << "with every allocation granted";
            return runs;
        }
        ++runs;
        EXPECT_EQ(code, Common::OutOfMemory) << "allocation " << k;
    }
    // All 100000 runs had an allocation fail, so the operation never finished with every
    // allocation granted.
    ADD_FAILURE() << "every run had an allocation fail";
    return runs;
}

// A lookup, a listing and a step of it when memory runs out.  The names are
// longer than a string holds without a block of its own.
TEST(ZipReader, MemoryThatRunsOutIsReportedNeverThrown) {
    const std::string first = "programs/first member.txt";
    const std::string second = "programs/the second member, with the longer name.txt";
    archive_in_memory zip(ZipWriter().Add(first, "1", ZipMethod::Stored).Add(second, "2", ZipMethod::Stored).Build());
    const std::wstring asked(second.begin(), second.end());
    // The first lookup makes the name index; the ones below find it made.
    file_object_ptr<i_dir::iterator> entries(zip.archive.find_by_name(asked.c_str()));
    ASSERT_TRUE(entries);
    const auto nothing = [] {};

    EXPECT_GT(FailEachAllocation(nothing,
                                 [&] {
                                     entries.reset(zip.archive.find_by_name(asked.c_str()));
                                     return entries ? 0u : zip.archive.last_error.Code();
                                 }),
              0);
    EXPECT_GT(FailEachAllocation(nothing,
                                 [&] {
                                     entries.reset(zip.archive.list_entries());
                                     return entries ? 0u : zip.archive.last_error.Code();
                                 }),
              0);
    // Each run starts from a fresh listing, so each next steps from the first entry.
    EXPECT_GT(FailEachAllocation([&] { entries.reset(zip.archive.list_entries()); },
                                 [&] {
                                     entries->next();
                                     return entries->last_error.Code();
                                 }),
              0);
    // Memory back: the lookup finds the member.
    entries.reset(zip.archive.find_by_name(asked.c_str()));
    ASSERT_TRUE(entries);
    EXPECT_STREQ(entries->name(), asked.c_str());
}

TEST(ZipReader, ReadsArchivesOfForeignWriters) {
    const std::string alpha = repeated("alpha line\n", 300);
    const std::string beta = sawtooth(5000);
    const std::string gamma = repeated("gamma: stored as is\n", 20);
    // Three archives from LAUNCHER_TEST_DATA, each expected to hold the same three members.
    for (const char* file : {"python_zipfile.zip", "info_zip.zip", "info_zip_streamed.zip"}) {
        SCOPED_TRACE(file);
        std::string bytes;
        ASSERT_TRUE(fixtures::ReadFile(std::string(LAUNCHER_TEST_DATA) + "/" + file, bytes));
        archive_in_memory zip(bytes);
        ASSERT_TRUE(zip.archive.is_ok());
        const struct {
            const wchar_t* name;
            const std::string& body;
        } members[] = {{L"alpha.txt", alpha}, {L"nested\\beta.bin", beta}, {L"GAMMA.TXT", gamma}};
        for (const auto& m : members) {
            const read_result result = read_member(zip.archive, m.name);
            EXPECT_EQ(result.code, 0u);
            EXPECT_TRUE(result.data == m.body);
        }
    }
}

}  // namespace
