/*
 * Table-driven tests of the device-link text helpers. They cover clean_serial's in-place cleanup
 * and its readable answer, underscores_to_spaces, and parse_device_link's split into model, serial
 * and revision. They also cover is_brand_link's vendor check. Each failure message names the input
 * that caused it.
 */
#include <gtest/gtest.h>

#include <string>

#include "trelvane/device_link.h"

namespace trelvane {
namespace {

struct serial_case {
    const char* segment;
    bool readable;
    const char* cleaned;
};

TEST(CleanSerial, CleansOrReportsRangeErrors) {
    // The case comments give the order of the cleaning steps; each false row is a text that runs
    // short before one of them.
    const serial_case cases[] = {
        {"ABC123XY&0", true, "ABC123XY"},
        {"7&3f2&0&0", true, "N/A"},
        {"___ABC___", true, "ABC"},
        {"  ABC  ", true, "ABC"},
        {" _ABC_ ", true, "_ABC_"},  // underscores first: these are inside the blanks
        {"ABC&0&0", true, "ABC"},    // instance suffix, then the "&0" step
        {"A&0&0", true, "A"},        // one character left: kept as it is
        {"5&12", true, "N/A"},
        {"5&1", false, ""},  // "5" after the suffix
        {"X", false, ""},    // too short for the suffix test
        {"", false, ""},
        {"___", false, ""},   // nothing left for the "&0" test
        {"X&0", false, ""},   // "X" after the suffix
        {"&0&0", false, ""},  // empty before the "N/A" test
    };
    // clean_serial edits its argument, so each case works on a copy. The cleaned text is checked
    // only when the call says it is readable.
    for (const serial_case& c : cases) {
        std::string text = c.segment;
        EXPECT_EQ(clean_serial(text), c.readable) << c.segment;
        if (c.readable) {
            EXPECT_EQ(text, c.cleaned) << c.segment;
        }
    }
}

TEST(UnderscoresToSpaces, ReplacesEveryUnderscore) {
    std::string text = "_Pellory__Pro_";
    underscores_to_spaces(text);
    EXPECT_EQ(text, " Pellory  Pro ");
}

struct link_case {
    const char* link;
    const char* model;
    const char* serial;
    const char* revision;
};

// Model underscores become spaces while revisions keep theirs, and a missing revision reads
// "Unknown".
TEST(ParseDeviceLink, TakesProductRevisionAndSerial) {
    const link_case cases[] = {
        {"\\\\?\\USBSTOR#Disk&Ven_Velmora&Prod_Pellory_Pro&Rev_1234#ABC123XY&0#"
         "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
         "Pellory Pro", "ABC123XY", "1234"},
        {"\\\\?\\SCSI#Disk&Ven_Dorvik&Prod_WQM1604110RT&Rev_KA_3C#4&1a2b&0&000#{x}", "WQM1604110RT", "N/A",
         "KA_3C"},  // revisions keep their underscores
        {"\\\\?\\USBSTOR#Disk&Ven_Velmora&Rev_1234#SER1&0#{x}", "TRELVANEUSELESSMODELUnknown", "SER1", "1234"},
        {"\\\\?\\USBSTOR#Disk&Ven_Velmora&Prod_Brevatt&Other#SER1&0#{x}", "Brevatt", "SER1", "Unknown"},
        // Without '#' in the tail the serial segment is the whole tail.
        {"Ven_Velmora&Prod_X&Rev_9", "X", "Ven_Velmora&Prod_X&Rev_9", "9"},
    };
    for (const link_case& c : cases) {
        link_texts texts;
        ASSERT_TRUE(parse_device_link(c.link, texts)) << c.link;
        EXPECT_EQ(texts.model, c.model) << c.link;
        EXPECT_EQ(texts.serial, c.serial) << c.link;
        EXPECT_EQ(texts.revision, c.revision) << c.link;
    }
}

// For missing tokens, "Unknown" is appended to what texts already held rather than replacing it;
// the serial is replaced outright.
TEST(ParseDeviceLink, UnknownIsAppendedToWhatTheInterfaceHeld) {
    link_texts texts{"Pellory", "S", "R1"};
    ASSERT_TRUE(parse_device_link("USB#Ven_Velmora#SERIAL&0#", texts));
    EXPECT_EQ(texts.model, "PelloryUnknown");
    EXPECT_EQ(texts.revision, "R1Unknown");
    EXPECT_EQ(texts.serial, "SERIAL");
}

// A false answer leaves every field untouched, including those whose tokens the link does hold.
TEST(ParseDeviceLink, UnreadableSerialLeavesEverythingAsItWas) {
    link_texts texts{"Pellory", "S", "R1"};
    EXPECT_FALSE(parse_device_link("USB#Ven_Velmora&Prod_New&Rev_2#X#{x}", texts));
    EXPECT_EQ(texts.model, "Pellory");
    EXPECT_EQ(texts.serial, "S");
    EXPECT_EQ(texts.revision, "R1");
}

// Only the Ven_ token counts, with its exact case; a brand name elsewhere in the link does not
// match.
TEST(IsBrandLink, MatchesEitherBrandWithItsCase) {
    EXPECT_TRUE(is_brand_link("USB#Disk&Ven_Velmora&Prod_X"));
    EXPECT_TRUE(is_brand_link("USB#Disk&Ven_Dorvik&Prod_X"));
    EXPECT_FALSE(is_brand_link("USB#Disk&Ven_VELMORA&Prod_X"));
    EXPECT_FALSE(is_brand_link("USB#Disk&Ven_Other&Prod_Velmora"));
}

}  // namespace
}  // namespace trelvane
