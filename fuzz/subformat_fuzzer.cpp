// The subformats that read a style: number, date, time, date_time,
// time_span, size, choice and concord, each on a placeholder's parts and an
// argument from the input:
//   byte 0        the subformat (low three bits), the plural rule (bit 3)
//   byte 1        the argument's type
//   bytes 2 to 9  its value (little-endian)
//   the rest      UTF-16LE units: the style, the extra part and the text of
//                 a string argument, split at U+FFFF
// A subformat only appends: it answers the output's length, or 0 having
// added nothing.  The locale and date formats are stand-ins
// (fuzz/format_stand_ins.cpp).
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/base/message_table.h"
#include "core/format/size_format.h"
#include "core/format/subformat_choice.h"
#include "core/format/subformat_date.h"
#include "core/format/subformat_number.h"
#include "core/format/subformat_time_span.h"
#include "core/objects/variant.h"

namespace {

using Processor::String;
using Processor::Variant;

constexpr int kHeader = 10;
constexpr uint32_t kPluralRuleEntry = 501;
constexpr UChar kSplit = 0xFFFF;

std::unique_ptr<Processor::SubformatBase> make_subformat(int which) {
    using Processor::SubformatDate;
    switch (which) {
    case 0: return std::make_unique<Processor::SubformatNumber>();
    case 1: return std::make_unique<SubformatDate>(SubformatDate::DateMode);
    case 2: return std::make_unique<SubformatDate>(SubformatDate::TimeMode);
    case 3: return std::make_unique<SubformatDate>(SubformatDate::DateTimeMode);
    case 4: return std::make_unique<Processor::SubformatTimeSpan>();
    case 5: return std::make_unique<Processor::SubformatSize>();
    case 6: return std::make_unique<Processor::SubformatChoice>();
    default: return std::make_unique<Processor::SubformatConcord>();
    }
}

Variant argument(uint8_t type, const uint8_t* bytes, String* text) {
    static const Variant::Type types[] = {Variant::TDate,    Variant::TDouble, Variant::TLong,
                                          Variant::TULong,   Variant::TString, Variant::TLong64,
                                          Variant::TULong64, Variant::TBool,   Variant::TEmpty};
    Variant value;
    value.tag = types[type % (sizeof types / sizeof *types)];
    std::memcpy(&value.payload.ulong64, bytes, 8);
    if (value.tag == Variant::TBool) value.payload.boolean = bytes[0] & 1;
    if (value.tag == Variant::TString) value.payload.string = text;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    String parts[Processor::PlaceholderPartCount] = {String(), String(u"0"), String(u"type")};
    String text;
    String* fields[] = {&parts[Processor::StylePart], &parts[Processor::ExtraPart], &text};
    size_t field = 0;
    for (size_t at = kHeader; at + 1 < size; at += 2) {
        const UChar unit = static_cast<UChar>(data[at] | data[at + 1] << 8);
        if (unit == kSplit && field + 1 < sizeof fields / sizeof *fields)
            ++field;
        else
            fields[field]->append(unit);
    }
    message_table[kPluralRuleEntry] = data[0] & 8 ? "1" : "0";

    const Variant value = argument(data[1], data + 2, &text);
    const String before(u"before ");
    String out(before);
    int answer = 0;
    try {
        answer = make_subformat(data[0] & 7)->Format(value, out, parts);
    } catch (const Variant::Error&) {
        return 0;  // a string argument of the size subformat that is no number
    }
    if (answer == 0 ? out != before : answer != out.length() || !out.startsWith(before)) __builtin_trap();
    return 0;
}
