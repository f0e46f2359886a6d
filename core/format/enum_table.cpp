/*
 * Builds value-to-name tables from definition texts and turns a value back into its name, throwing
 * an error whose record carries the unmatched value and the type name when no entry has it. Each
 * EnumEntry parses one definition against a shared counter, so entries without a number take
 * successive values, and EnumTable searches its entries in order. The error record is one
 * allocated block laid out by CreateEnumErrorRecord and read back through EnumErrorRecordOps,
 * which answers the two narrow field names from the offsets stored just after the header.
 */
#include "core/format/enum_table.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "core/base/error.h"
#include "core/base/message_table.h"
#include "core/format/message_format.h"

namespace Processor {

namespace {

constexpr uint32_t EnumErrorModuleId = 0xD864380E;
constexpr uint32_t EnumErrorLocationId = 0xE514F17A;
constexpr uint32_t EnumErrorMessageEntry = 395;

// The enum name error record: after the header, the offsets of the
// "ErrorValue" and "EnumTypeName" texts, then the UTF-16 message and the two
// 8-bit texts.
struct EnumErrorOffsets {
    uint32_t errorValue;
    uint32_t enumTypeName;
};
// The message begins right after the header and the two stored offsets.
constexpr uint32_t EnumErrorMessageOffset = Common::ErrorRecordHeaderSize + sizeof(EnumErrorOffsets);

EnumErrorOffsets& OffsetsOf(Common::ErrorRecord* record) {
    return *reinterpret_cast<EnumErrorOffsets*>(reinterpret_cast<char*>(record) + Common::ErrorRecordHeaderSize);
}

const EnumErrorOffsets& OffsetsOf(const Common::ErrorRecord* record) {
    return *reinterpret_cast<const EnumErrorOffsets*>(reinterpret_cast<const char*>(record) +
                                                      Common::ErrorRecordHeaderSize);
}

// Any other name leaves offset 0 and gives nullptr; a stored offset is never 0, since both lie
// past the header and message.
const char* EnumNarrowField(const Common::ErrorRecord* record, const char* name) {
    const EnumErrorOffsets& offsets = OffsetsOf(record);
    uint32_t offset = 0;
    if (std::strcmp(name, "ErrorValue") == 0) offset = offsets.errorValue;
    if (std::strcmp(name, "EnumTypeName") == 0) offset = offsets.enumTypeName;
    return offset ? reinterpret_cast<const char*>(record) + offset : nullptr;
}

// The comma-separated list that AppendFields in error_format splits into one line per field.
const char* EnumFieldNames(const Common::ErrorRecord*) { return "ErrorValue,EnumTypeName"; }

const Common::ErrorRecordOps EnumErrorRecordOps = {
    Common::FreeErrorRecord, Common::CloneErrorRecord, Common::WideErrorText, Common::NoIntField,
    EnumNarrowField,         Common::NoWideField,      EnumFieldNames};

// The catalogue pattern formatted with the two texts as TString arguments.
String EnumErrorMessage(const std::string& valueText, const std::string& typeName) {
    return FormatMessage(String(Common::CatalogueText(EnumErrorMessageEntry)), Variant(valueText.c_str()),
                         Variant(typeName.c_str()));
}

Common::ErrorRecord* CreateEnumErrorRecord(const std::string& valueText, const std::string& typeName) {
    const String message = EnumErrorMessage(valueText, typeName);
    // The message's units plus one zero unit; e.g. a 10-unit message with a 2-byte wchar_t takes
    // 22 bytes.
    const uint32_t messageBytes = static_cast<uint32_t>((message.length() + 1) * sizeof(wchar_t));
    const uint32_t valueOffset = EnumErrorMessageOffset + messageBytes;
    // Each 8-bit text takes its length plus one byte for its NUL, so a value text "42" puts
    // typeOffset 3 bytes after valueOffset.
    const uint32_t typeOffset = valueOffset + static_cast<uint32_t>(valueText.size() + 1);
    const uint32_t size = typeOffset + static_cast<uint32_t>(typeName.size() + 1);
    Common::ErrorRecord* record = Common::AllocateErrorRecord(size, EnumErrorLocationId, EnumErrorModuleId,
                                                              Common::EnumValueWithoutName, EnumErrorRecordOps);
    // An out-of-memory record is returned without anything written into it, and is still thrown by
    // the caller.
    if (Common::IsOutOfMemoryRecord(record)) return record;
    char* block = reinterpret_cast<char*>(record);
    record->textOffset = EnumErrorMessageOffset;
    OffsetsOf(record) = EnumErrorOffsets{valueOffset, typeOffset};
    const wchar_t terminator = 0;
    // The message goes in without its terminator; the next copy writes the zero unit into the last
    // slot before valueOffset.
    std::memcpy(block + EnumErrorMessageOffset, message.getBuffer(), messageBytes - sizeof terminator);
    std::memcpy(block + valueOffset - sizeof terminator, &terminator, sizeof terminator);
    std::memcpy(block + valueOffset, valueText.c_str(), valueText.size() + 1);
    std::memcpy(block + typeOffset, typeName.c_str(), typeName.size() + 1);
    return record;
}

bool IsNameEnd(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '='; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Every unit up to the first digit is skipped, so "B=5" gives name "B", value 5 and counter 6,
// while "B=-5" also reads as 5; a following "C" then takes 6.
EnumEntry::EnumEntry(const char* definition, int* counter) {
    const char* p = definition;
    while (!IsNameEnd(*p)) ++p;
    name.assign(definition, p);
    while (*p && !IsDigit(*p)) ++p;
    if (*p) {
        // Digits beyond 32 bits wrap around; no definition of the system has them.
        uint32_t explicitValue = 0;
        for (; IsDigit(*p); ++p) explicitValue = explicitValue * 10 + static_cast<uint32_t>(*p - '0');
        value = static_cast<int>(explicitValue);
        *counter = static_cast<int>(explicitValue + 1);
    } else {
        // The increment is done in uint32_t so a counter at the int maximum wraps instead of
        // overflowing as a signed int.
        value = *counter;
        *counter = static_cast<int>(static_cast<uint32_t>(value) + 1);
    }
}

EnumTable::EnumTable(const EnumEntry* entries, int count, const char* typeName)
    : entries(entries), count(count), typeName(typeName) {}

// A linear search, so with duplicate values the earliest entry's name wins.
std::string EnumTable::ToName(int value) const {
    for (int i = 0; i < count; ++i)
        if (entries[i].value == value) return entries[i].name;
    // 16 bytes hold the longest int text, "-2147483648" and its NUL.
    char valueText[16];
    std::snprintf(valueText, sizeof valueText, "%d", value);
    throw Common::Error(CreateEnumErrorRecord(valueText, typeName));
}

const EnumTable& VariantTypeTable() {
    // Function-local statics: built once, even on a first use from two
    // threads, and destroyed at exit.
    static const std::array<EnumEntry, 14> entries = [] {
        // Elements of a braced list are built left to right, so with no numbers in these
        // definitions the counter gives "TDate" 0 through "TEmpty" 13 in list order.
        int counter = 0;
        return std::array<EnumEntry, 14>{
            EnumEntry("TDate", &counter),       EnumEntry("TDouble", &counter),    EnumEntry("TLong", &counter),
            EnumEntry("TULong", &counter),      EnumEntry("TString", &counter),    EnumEntry("TLong64", &counter),
            EnumEntry("TULong64", &counter),    EnumEntry("TInterface", &counter), EnumEntry("TBinary", &counter),
            EnumEntry("TIdentifier", &counter), EnumEntry("TBool", &counter),      EnumEntry("TVariant", &counter),
            EnumEntry("TError", &counter),      EnumEntry("TEmpty", &counter)};
    }();
    // The table keeps a pointer into the static array above, which lives as long as the table.
    static const EnumTable table(entries.data(), static_cast<int>(entries.size()), "Type");
    return table;
}

}  // namespace Processor
