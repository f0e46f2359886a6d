/*
 * Tests drive_table's scan of the registry's disk interface class key and the rows that
 * fill_drive_list makes. Each test seeds that key in the Wine prefix with interfaces, odd value
 * types, oversized data or registry links. The fixtures skip outside Wine, hold the shared lock,
 * and clear the key before and after each test, so seeded interfaces never reach other tests.
 * fake_system_calls records warning boxes and can report a larger largest-value size, so the tests
 * can check what is warned about and what the scan skips. Records come back in the order the scan
 * walks the keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/trelvane/disk_class_key.h"
#include "tests/trelvane/trelvane_fixtures.h"
#include "trelvane/drive_table.h"

namespace trelvane {
namespace {

using trelvane_test::add_disk_interface;
using trelvane_test::dword_data;
using trelvane_test::set_class_value;
using trelvane_test::text_data;

constexpr char kExampleLink[] =
    "\\\\?\\USBSTOR#Disk&Ven_Velmora&Prod_Pellory_Pro&Rev_1234#ABC123XY&0#"
    "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// Seeds the disk interface class key of the test prefix, under the lock that
// other test processes take.
class DriveTableScan : public ::testing::Test {
protected:
    // lock_ and fake_ are built with the fixture, before SetUp runs, so the key is cleared while
    // the lock is held.
    void SetUp() override { SEED_DISK_CLASS_KEY_OR_SKIP(); }
    // The clear's result is not checked here; a leftover key would fail the next seeding SetUp.
    void TearDown() override { trelvane_test::clear_disk_class_key(); }

    // A fresh table on each call, so records from an earlier scan never carry over.
    std::vector<drive_record> scan() {
        drive_table table;
        table.scan();
        return table.records();
    }

    trelvane_test::shared_state_lock lock_;
    trelvane_test::fake_system_calls fake_;
};

TEST_F(DriveTableScan, MakesARecordPerBrandInterface) {
    add_disk_interface("a", kExampleLink, 1);
    add_disk_interface("b", "\\\\?\\SCSI#Disk&Ven_Dorvik&Prod_WQM1604110RT&Rev_KA3C#SN_77&0#{x}", 0);
    // Vendor "Other" makes no record, so only two come back, in walk order.
    add_disk_interface("c", "\\\\?\\SCSI#Disk&Ven_Other&Prod_Drive&Rev_1#SN1&0#{x}", 1);

    const std::vector<drive_record> records = scan();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].get_model(), "Pellory Pro");
    EXPECT_EQ(records[0].get_serial(), "ABC123XY");
    EXPECT_EQ(records[0].get_revision(), "1234");
    EXPECT_TRUE(records[0].is_attached());
    EXPECT_TRUE(records[0].is_linked());
    EXPECT_EQ(records[1].get_model(), "WQM1604110RT");
    EXPECT_EQ(records[1].get_serial(), "SN_77");
    EXPECT_TRUE(records[1].is_attached());
    // A Linked value of 0 still attaches the record and only leaves it unlinked.
    EXPECT_FALSE(records[1].is_linked()) << "Linked 0";
    EXPECT_TRUE(fake_->message_boxes.empty());
}

TEST_F(DriveTableScan, NeedsAProductTokenButNotARevision) {
    // Interface a has no Prod_ token and makes no record. b has no Rev_ token, so its revision
    // reads "Unknown".
    add_disk_interface("a", "\\\\?\\USBSTOR#Disk&Ven_Velmora&Rev_1234#SN1&0#{x}", 1);
    add_disk_interface("b", "\\\\?\\USBSTOR#Disk&Ven_Velmora&Prod_Pellory&#SN2&0#{x}", 1);

    const std::vector<drive_record> records = scan();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].get_model(), "Pellory");
    EXPECT_EQ(records[0].get_revision(), "Unknown");
}

TEST_F(DriveTableScan, LinkedFlagIsAttachedAndReadsAsANumberOfUpToFourBytes) {
    add_disk_interface("a", kExampleLink, 1);
    // A REG_QWORD 1 written as eight bytes is larger than four, so it attaches but does not link.
    // The one-byte value below does link.
    set_class_value("a\\#\\Control", "Linked", REG_QWORD, dword_data(1) + dword_data(0));
    add_disk_interface("b", kExampleLink, 1);
    set_class_value("b\\#\\Control", "Linked", REG_BINARY, std::string(1, '\1'));
    set_class_value("c\\#", "SymbolicLink", REG_SZ, text_data(kExampleLink));  // no Linked value

    const std::vector<drive_record> records = scan();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0].is_attached());
    EXPECT_FALSE(records[0].is_linked()) << "8-byte Linked";
    EXPECT_TRUE(records[1].is_linked()) << "1-byte Linked";
    EXPECT_FALSE(records[2].is_attached());
}

TEST_F(DriveTableScan, ValueNamesMatchWithTheirCase) {
    // Value names must match exactly: "symboliclink" gives a no link, and "LINKED" leaves b
    // unattached.
    set_class_value("a\\#", "symboliclink", REG_SZ, text_data(kExampleLink));
    set_class_value("b\\#", "SymbolicLink", REG_SZ, text_data(kExampleLink));
    set_class_value("b\\#\\Control", "LINKED", REG_DWORD, dword_data(1));

    const std::vector<drive_record> records = scan();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].is_attached());
}

TEST_F(DriveTableScan, ReadsDataOnlyAsFarAsItsLength) {
    // Values enumerate by name here: a long value, then a short one, then a
    // link without NUL that ends in its serial segment.  Stale bytes of the
    // long value or a data size left from the short one would spoil the link.
    set_class_value("a\\#", "A_Long", REG_BINARY, std::string(200, 'Z'));
    set_class_value("a\\#", "B_Short", REG_BINARY, "x");
    set_class_value("a\\#", "SymbolicLink", REG_BINARY, "USB#Disk&Ven_Velmora&Prod_P&Rev_12#SER9");
    set_class_value("a\\#\\Control", "Linked", REG_DWORD, dword_data(1));

    const std::vector<drive_record> records = scan();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].get_serial(), "SER9");
    // The model "P" and the serial "SER9" show that the link was cut at its own length, not at an
    // earlier value's.
    EXPECT_EQ(records[0].get_model(), "P");
}

TEST_F(DriveTableScan, WarnsAboutAnUnreadableLinkAndGoesOn) {
    // The serial segment "X" is unreadable, so a is warned about and makes no record.
    add_disk_interface("a", "\\\\?\\USBSTOR#Disk&Ven_Velmora&Prod_P&Rev_1#X#{x}", 1);
    // The good link comes later in the walk; the unreadable one changes nothing.
    add_disk_interface("b", "\\\\?\\USBSTOR#Disk&Ven_Velmora&Prod_Q&Rev_1#Y#{x}", 1);
    set_class_value("b", "SymbolicLink", REG_SZ, text_data(kExampleLink));

    const std::vector<drive_record> records = scan();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].get_model(), "Pellory Pro");
    // One warning for each unreadable link: a's, and the one in b's "#" sub-key.
    ASSERT_EQ(fake_->message_boxes.size(), 2u);
    const trelvane_test::message_box_call& warning = fake_->message_boxes[0];
    EXPECT_EQ(warning.owner, nullptr);
    EXPECT_EQ(warning.text,
              "Index out of range exception caught.  The device id string was unreadable by "
              "Trelvane.");
    EXPECT_EQ(warning.caption, "Trelvane");
    EXPECT_EQ(warning.type, static_cast<UINT>(MB_ICONWARNING | MB_OK));
}

TEST_F(DriveTableScan, WalksSubKeysBeforeValuesAndALaterLinkOverwrites) {
    // Both links are good: the one in the key's own values is read last.
    add_disk_interface("a", "\\\\?\\SCSI#Disk&Ven_Dorvik&Prod_Sub&Rev_1#SUB1&0#{x}", 1);
    // Set on the interface key itself, this value is read after the "#" sub-key and replaces the
    // texts taken from it.
    set_class_value("a", "SymbolicLink", REG_SZ, text_data(kExampleLink));

    const std::vector<drive_record> records = scan();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].get_model(), "Pellory Pro");
    EXPECT_EQ(records[0].get_serial(), "ABC123XY");
    EXPECT_EQ(records[0].get_revision(), "1234");
}

TEST_F(DriveTableScan, ValuesTooLargeToReadCountByNameAndTheWalkGoesOn) {
    // Every key claims a value of nearly 4 GB; one really is beyond the bound.
    fake_->reported_largest_data = 0xFFFFFFF0;
    // One byte more than 64 KB, beyond the bound. With the fake reporting an inflated largest
    // size, this checks that the bound decides what is read, not the reported size.
    const std::string too_large(64 * 1024 + 1, '\1');
    set_class_value("a\\#", "A_Blob", REG_BINARY, too_large);
    add_disk_interface("a", kExampleLink, 1);
    add_disk_interface("b", "\\\\?\\SCSI#Disk&Ven_Dorvik&Prod_Q&Rev_2#SN2&0#{x}", 1);
    // b's Linked value is too large to read as a number, so b still attaches but is not linked.
    set_class_value("b\\#\\Control", "Linked", REG_BINARY, too_large);
    // c's link exceeds the bound, so c gives neither a record nor a warning.
    set_class_value("c\\#", "SymbolicLink", REG_SZ, text_data(kExampleLink + too_large));

    const std::vector<drive_record> records = scan();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].get_model(), "Pellory Pro");
    EXPECT_TRUE(records[0].is_linked());
    EXPECT_EQ(records[1].get_model(), "Q");
    EXPECT_TRUE(records[1].is_attached()) << "a Linked value of any size attaches";
    EXPECT_FALSE(records[1].is_linked());
    EXPECT_TRUE(fake_->message_boxes.empty());
}

// A registry link whose target is the interface's own key.
class LinkBackToInterface {
public:
    // Created with REG_OPTION_CREATE_LINK. The target is written in the native
    // "\Registry\Machine\..." form that REG_LINK values use.
    LinkBackToInterface(const std::string& interface_name, const std::string& link_path)
        : path_(std::string(trelvane_test::kDiskClassKey) + "\\" + link_path) {
        // Volatile, so that not even a crashed test leaves it behind for long.
        EXPECT_EQ(
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr,
                            REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &link_, nullptr),
            ERROR_SUCCESS);
        const std::string target_text =
            std::string("\\Registry\\Machine\\") + trelvane_test::kDiskClassKey + "\\" + interface_name;
        const std::wstring target(target_text.begin(), target_text.end());
        // REG_LINK data is UTF-16 with no terminating NUL, so the size counts only the characters
        // times sizeof(wchar_t).
        EXPECT_EQ(
            RegSetValueExW(link_, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.data()),
                           static_cast<DWORD>(target.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
    }
    // link_ stays null when creation failed, and then nothing is deleted; otherwise the link
    // itself goes through its handle.
    ~LinkBackToInterface() {
        if (!link_) return;
        trelvane_test::delete_open_key(link_);
        RegCloseKey(link_);
    }
    LinkBackToInterface(const LinkBackToInterface&) = delete;
    LinkBackToInterface& operator=(const LinkBackToInterface&) = delete;

    // Whether opening the link reaches its target's sub-key `sub_key`.
    bool resolves_to(const std::string& sub_key) const {
        const std::string full = path_ + "\\" + sub_key;
        HKEY key = nullptr;
        // Opened without REG_OPTION_OPEN_LINK, so the system follows the link; success means the
        // link reaches the target's sub-key.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, full.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }

private:
    std::string path_;
    HKEY link_ = nullptr;
};

TEST_F(DriveTableScan, WalksRegistryLinksAsKeysWithoutFollowingThem) {
    add_disk_interface("a", kExampleLink, 1);
    // If followed, this link inside a's "#" key would lead back into interface a over and over.
    const LinkBackToInterface loop("a", "a\\#\\loop");
    ASSERT_TRUE(loop.resolves_to("#\\Control")) << "the link leads back to interface a";
    // A link beside the interfaces: followed, it would list interface a twice.
    const LinkBackToInterface alias("a", "z_alias");
    ASSERT_TRUE(alias.resolves_to("#\\Control"));
    add_disk_interface("b", "\\\\?\\SCSI#Disk&Ven_Dorvik&Prod_Q&Rev_2#SN2&0#{x}", 1);

    const std::vector<drive_record> records = scan();
    // Exactly two records: neither link adds another visit to interface a.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].get_model(), "Pellory Pro");
    EXPECT_EQ(records[1].get_model(), "Q");
    EXPECT_TRUE(fake_->message_boxes.empty());
}

// The tests never delete the system's class key, so a missing key is not
// tried here; an empty one is.
TEST_F(DriveTableScan, FindsNothingInAnEmptyClassKey) {
    EXPECT_TRUE(scan().empty());
    EXPECT_TRUE(fake_->message_boxes.empty());
}

class FillDriveList : public trelvane_test::main_window_test {
protected:
    void SetUp() override {
        // The skip comes before the main window's SetUp, so no window is made outside Wine.
        SEED_DISK_CLASS_KEY_OR_SKIP();
        main_window_test::SetUp();
    }
    void TearDown() override { trelvane_test::clear_disk_class_key(); }
};

TEST_F(FillDriveList, ListsTheAttachedRecordsInScanOrder) {
    set_class_value("a\\#", "SymbolicLink", REG_SZ, text_data("USB#Ven_Velmora&Prod_One&Rev_1#S1&0#"));
    set_class_value("a\\#\\Control", "Linked", REG_DWORD, dword_data(0));
    set_class_value("b\\#", "SymbolicLink", REG_SZ, text_data("USB#Ven_Velmora&Prod_Two&Rev_2#S2&0#"));
    set_class_value("c\\#", "SymbolicLink", REG_SZ, text_data("USB#Ven_Dorvik&Prod_Three&Rev_3#S3&0#"));
    set_class_value("c\\#\\Control", "Linked", REG_DWORD, dword_data(1));

    drive_table table;
    // The table keeps all three records, but the list shows only attached ones; b has no Linked
    // value and is left out.
    fill_drive_list(list_, table);
    EXPECT_EQ(table.records().size(), 3u);
    // Both rows read "Yes" in the last column, even a's, whose Linked value is 0.
    const std::vector<std::vector<std::string>> expected = {{"One", "S1", "1", "Yes"}, {"Three", "S3", "3", "Yes"}};
    EXPECT_EQ(trelvane_test::list_rows(list_), expected);
}

}  // namespace
}  // namespace trelvane
