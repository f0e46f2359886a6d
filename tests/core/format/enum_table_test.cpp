/*
 * Tests EnumEntry, which builds a name and a value from a definition text with a running counter,
 * and EnumTable, which turns values back into names and throws a Common::Error for a value without
 * one. The error test loads the message catalogue into a MessageTableFill so that the error's text
 * can be checked. It then reads the record's fields and a clone of the record. The last test ties
 * the shared VariantTypeTable to the fourteen Variant tags.
 */
#include "core/format/enum_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/base/error.h"
#include "tests/core/message_table_fixture.h"
#include "tests/support/catalogue_writer.h"
#include "tests/support/test_paths.h"

namespace {

using Processor::EnumEntry;
using Processor::EnumTable;

// toUTF8String appends to out and returns a reference to it, which is copied into the result.
std::string Utf8(const icu::UnicodeString& text) {
    std::string out;
    return text.toUTF8String(out);
}

TEST(EnumEntryTest, NamesAndValuesFollowTheDefinitions) {
    const struct {
        const char* definition;
        const char* name;
        int value;
    } definitions[] = {{"A", "A", 0},    {"B=5", "B", 5},       {"C", "C", 6},  {"D = 9", "D", 9}, {"E\tx", "E", 10},
                       {"F=-1", "F", 1}, {"G=abc12z", "G", 12}, {"H", "H", 13}, {"=3", "", 3},     {"", "", 4}};
    // The counter holds the next value. An entry without "=" takes it, an explicit value sets it,
    // and each entry leaves it one past its own value. The name ends at "=", a space or a tab. The
    // value keeps only the digits after "=", so "-1" gives 1 and "abc12z" gives 12. The empty
    // definition takes 4, one past "=3".
    int counter = 0;
    for (const auto& d : definitions) {
        const EnumEntry entry(d.definition, &counter);
        EXPECT_EQ(entry.name, d.name) << d.definition;
        EXPECT_EQ(entry.value, d.value) << d.definition;
    }
}

class EnumTableTest : public testing::Test {
protected:
    // Returns the error that ToName throws. If nothing is thrown it records a test failure and
    // returns a default Error, so the caller can still read a code.
    static Common::Error ErrorOf(const EnumTable& table, int value) {
        try {
            table.ToName(value);
        } catch (const Common::Error& error) {
            return error;
        }
        ADD_FAILURE() << "no error for " << value;
        return Common::Error();
    }
};

TEST_F(EnumTableTest, ToNameFindsFirstEntryWithTheValue) {
    int counter = 0;
    const EnumEntry entries[] = {EnumEntry("A", &counter), EnumEntry("B=5", &counter), EnumEntry("C", &counter),
                                 EnumEntry("D=9", &counter), EnumEntry("Again=5", &counter)};
    // With two entries of value 5, the first one, B, wins. 7 lies between C's 6 and D's 9 and has
    // no entry.
    const EnumTable table(entries, 5, "Letters");
    EXPECT_EQ(table.ToName(0), "A");
    EXPECT_EQ(table.ToName(5), "B");
    EXPECT_EQ(table.ToName(6), "C");
    EXPECT_EQ(table.ToName(9), "D");
    EXPECT_EQ(ErrorOf(table, 7).Code(), Common::EnumValueWithoutName);
}

TEST_F(EnumTableTest, MissingValueRaisesTheEnumNameError) {
    std::string catalogue;
    ASSERT_TRUE(fixtures::ReadFile(fixtures::MessageCataloguePath(), catalogue));
    // The fill provides the catalogue texts for as long as `table` lives, and the error's text
    // depends on them.
    fixtures::MessageTableFill table(catalogue);

    const Common::Error error = ErrorOf(Processor::VariantTypeTable(), 14);
    const Common::ErrorRecord* record = error.Record();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(error.Code(), 0x10073u);
    EXPECT_EQ(error.Tag(), 0xD864380EE514F17Aull);
    EXPECT_EQ(Utf8(error.Text()), "Failed to convert value \"14\" of enumerator \"Type\" to string value.");
    EXPECT_STREQ(record->routines->GetNarrowField(record, "ErrorValue"), "14");
    EXPECT_STREQ(record->routines->GetNarrowField(record, "EnumTypeName"), "Type");
    // Field names match exactly, case included. A field asked for in another form, int or wide,
    // gives 0 or null.
    EXPECT_EQ(record->routines->GetNarrowField(record, "errorvalue"), nullptr);
    EXPECT_EQ(record->routines->GetNarrowField(record, "ErrorValue2"), nullptr);
    EXPECT_EQ(record->routines->GetIntField(record, "ErrorValue"), 0u);
    EXPECT_EQ(record->routines->GetWideField(record, "ErrorValue"), nullptr);
    EXPECT_STREQ(record->routines->GetFieldNames(record), "ErrorValue,EnumTypeName");
    EXPECT_EQ(record->textOffset, Common::ErrorRecordHeaderSize + 8);

    // A clone is a complete copy: the record is one block of `size` bytes.
    Common::ErrorRecord* clone = record->routines->Clone(record);
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->routines->GetNarrowField(clone, "EnumTypeName"), "Type");
    EXPECT_EQ(Utf8(Common::Error(clone).Text()), Utf8(error.Text()));
    Common::ReleaseErrorRecord(clone);
}

TEST_F(EnumTableTest, NegativeValueIsNamedInDecimal) {
    const Common::Error error = ErrorOf(Processor::VariantTypeTable(), -3);
    // The value keeps its sign in the ErrorValue field.
    EXPECT_STREQ(error.Record()->routines->GetNarrowField(error.Record(), "ErrorValue"), "-3");
}

TEST_F(EnumTableTest, VariantTypeTableNamesTheFourteenTags) {
    const char* names[] = {"TDate",      "TDouble", "TLong",       "TULong", "TString",  "TLong64", "TULong64",
                           "TInterface", "TBinary", "TIdentifier", "TBool",  "TVariant", "TError",  "TEmpty"};
    const EnumTable& table = Processor::VariantTypeTable();
    // Each call returns the same object, so the addresses are equal. The names follow the tag
    // values 0 to 13 in order.
    EXPECT_EQ(&table, &Processor::VariantTypeTable());
    EXPECT_EQ(table.typeName, "Type");
    ASSERT_EQ(table.count, 14);
    for (int value = 0; value < 14; ++value) EXPECT_EQ(table.ToName(value), names[value]);
}

}  // namespace
