/*
 * Tests the IDENTIFY DEVICE reader, from raw words to list rows. The first two tests build
 * 512-byte blocks with the shared helper and check how ata_string and identify_texts decode and
 * trim the text fields. The fixture tests give query_drives a fake system in which physical drive
 * paths are opened, version-checked and asked for IDENTIFY data, then compare the rows, opened
 * paths, open handles and exact requests. The last test runs against the real system and only
 * requires the return value to agree with whether rows appeared.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/trelvane/trelvane_fixtures.h"
#include "trelvane/identify_reader.h"

namespace trelvane {
namespace {

using trelvane_test::identify_block;
using trelvane_test::list_rows;
using trelvane_test::put_ata_text;

// decode_identify reads the block's bytes directly, so the string's storage is handed over as
// unsigned bytes.
identify_words words_of(const std::string& block) {
    return decode_identify(reinterpret_cast<const unsigned char*>(block.data()));
}

TEST(AtaString, TakesTheHighByteFirstAndTrimsTrailingWhiteSpace) {
    struct ata_case {
        std::string stored;  // as a drive stores it, padded with blanks to 8 words
        char padding;
        std::string text;
    } cases[] = {
        {"WQ1601223AB", ' ', "WQ1601223AB"},
        {"AB\t\r\n", ' ', "AB"},
        {"", ' ', " "},  // the first character is never removed
        {"  LEAD", ' ', "  LEAD"},
        {"NUL", '\0', "NUL"},  // the text ends at its first NUL
        {"", '\0', ""},
    };
    for (const ata_case& c : cases) {
        std::string block(512, '\0');
        // Eight words are written from word 27 and words 27 through 34 are read back, so the range
        // given to ata_string includes both ends. The two-word call below returning four
        // characters shows the same.
        put_ata_text(block, 27, 8, c.stored, c.padding);
        EXPECT_EQ(ata_string(words_of(block), 27, 34), c.text) << '"' << c.stored << '"';
    }
    // Word order and byte order: word 0 holds "BA" little-endian as 0x4142.
    std::string block(512, '\0');
    block[0] = 'B';
    block[1] = 'A';
    block[2] = 'D';
    block[3] = 'C';
    EXPECT_EQ(ata_string(words_of(block), 0, 1), "ABCD");
}

TEST(IdentifyTexts, TakesSerialRevisionAndModelFields) {
    const identify_fields fields = identify_texts(words_of(identify_block("WQ1601223AB", "  SER 42  ", "KA3C")));
    EXPECT_EQ(fields.model, "WQ1601223AB");
    // Only the serial loses blanks at the front; model and revision keep leading blanks, as the "
    // LEAD" case shows.
    EXPECT_EQ(fields.serial, "SER 42");  // blanks stripped on both sides
    EXPECT_EQ(fields.revision, "KA3C");

    const identify_fields blank = identify_texts(words_of(identify_block("", "", "")));
    // With every field blank, model and revision come back as one blank because their first
    // character is kept. The serial, trimmed on both sides, becomes empty.
    EXPECT_EQ(blank.model, " ");
    EXPECT_EQ(blank.serial, "");
    EXPECT_EQ(blank.revision, " ");
}

class IdentifyReader : public trelvane_test::main_window_test {};

// Drive 5 fails the version request and drive 7 fails the IDENTIFY request, so only drives 0, 3
// and 31 add rows, after the row already in the list. The gaps show that numbers are tried past
// absent drives.
TEST_F(IdentifyReader, AppendsARowForEveryDriveThatAnswers) {
    fake_->drives[0] = identify_block("WQ1601223AB", "SER0", "KA3C");
    fake_->drives[3] = identify_block("Other Maker 1TB", "SER3", "1.0");
    fake_->drives[5] = identify_block("NoSmart", "SER5", "X");
    fake_->drives_without_smart.insert(5);
    fake_->drives[7] = identify_block("Refuses", "SER7", "X");
    fake_->drives_failing_identify.insert(7);
    fake_->drives[31] = identify_block("Last", "SER31", "ZD");
    add_rows({{"Registry row", "R1", "1234", "Yes"}});

    EXPECT_TRUE(identify_reader().query_drives(list_));

    const std::vector<std::vector<std::string>> expected = {
        {"Registry row", "R1", "1234", "Yes"},
        {"WQ1601223AB", "SER0", "KA3C", "Yes"},
        {"Other Maker 1TB", "SER3", "1.0", "Yes"},
        {"Last", "SER31", "ZD", "Yes"},
    };
    EXPECT_EQ(list_rows(list_), expected);
    // 32 opens are expected because the fake records every path tried, including absent drives,
    // which get INVALID_HANDLE_VALUE.
    ASSERT_EQ(fake_->opened_paths.size(), 32u);
    EXPECT_EQ(fake_->opened_paths.front(), "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(fake_->opened_paths.back(), "\\\\.\\PhysicalDrive31");
    EXPECT_TRUE(fake_->open_handles.empty()) << "every drive opened is closed again";
    EXPECT_TRUE(fake_->message_boxes.empty());
}

// Only drive 2 exists, so exactly one version request and one IDENTIFY request reach a device.
// This lets the test check each request's control code, input bytes and output size.
TEST_F(IdentifyReader, SendsTheSmartRequestsOfTheDriverInterface) {
    fake_->drives[2] = identify_block("M", "S", "R");
    identify_reader().query_drives(list_);

    const std::vector<DWORD> open_flags = {GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING};
    EXPECT_EQ(fake_->open_flags, open_flags);
    ASSERT_EQ(fake_->requests.size(), 2u);
    const auto& version = fake_->requests[0];
    // 0x74080 and 0x7C088 are the values of SMART_GET_VERSION and SMART_RCV_DRIVE_DATA, the two
    // codes the fake dispatches on.
    EXPECT_EQ(version.code, 0x74080u);
    EXPECT_EQ(version.input, "");
    EXPECT_EQ(version.output_size, 24u);
    // output_zeroed means every output byte was zero when the fake received the buffer, so the
    // reader cleared it before the call.
    EXPECT_TRUE(version.output_zeroed);

    const auto& data = fake_->requests[1];
    EXPECT_EQ(data.code, 0x7C088u);
    std::string request(33, '\0');
    request[10] = static_cast<char>(0xEC);  // IDENTIFY DEVICE in the command register
    EXPECT_EQ(data.input, request);
    // The fake writes the block at offset 16 and needs at least 16 + 512 = 528 bytes, which 545
    // covers.
    EXPECT_EQ(data.output_size, 545u);
    EXPECT_TRUE(data.output_zeroed);
}

// Drive 0 is opened but fails the version request, so no row is added and the result is false.
TEST_F(IdentifyReader, ReportsFalseWhenNoDriveAnswers) {
    fake_->drives[0] = identify_block("M", "S", "R");
    fake_->drives_without_smart.insert(0);
    EXPECT_FALSE(identify_reader().query_drives(list_));
    EXPECT_TRUE(list_rows(list_).empty());
}

TEST(IdentifyReaderOnTheSystem, ReportsWhatItListed) {
    // Under Wine no drive answers (SMART_GET_VERSION fails with
    // ERROR_NOT_SUPPORTED); on Windows, elevated, real drives may.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    const HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", LVS_REPORT, 0, 0, 100, 100, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(list, nullptr);
    // The outcome depends on the host, so the test only requires the result to match whether the
    // list gained rows.
    const bool answered = identify_reader().query_drives(list);
    EXPECT_EQ(answered, SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) > 0);
    DestroyWindow(list);
}

}  // namespace
}  // namespace trelvane
