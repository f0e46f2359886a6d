// Enum name tables: value-to-name tables built from definition texts such as
// "TDate" or "B=5".
#pragma once

#include <string>

namespace Processor {

struct EnumEntry {
    // The name is the text up to its first blank, tab or '='; the value is
    // the first decimal number after it (the counter then continues from
    // value + 1), else the counter's next value.
    EnumEntry(const char* definition, int* counter);

    std::string name;
    int value;
};

class EnumTable {
public:
    EnumTable(const EnumEntry* entries, int count, const char* typeName);

    // The first entry's name with that value; throws Common::Error (code
    // 0x10073, fields "ErrorValue" and "EnumTypeName") when none has it.
    std::string ToName(int value) const;

    const EnumEntry* entries;
    int count;
    std::string typeName;
};

// The variant tags "TDate" (0) to "TEmpty" (13), type name "Type".
const EnumTable& VariantTypeTable();

}  // namespace Processor
