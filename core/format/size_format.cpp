#include "core/format/size_format.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "core/base/message_table.h"
#include "core/objects/variant.h"

namespace Processor {
namespace {

struct UnitRow {
    uint32_t catalogueEntry;
    double multiplier;  // 1024 to the power of the unit
    double threshold;   // 999 times the multiplier: above it the next unit is used
};

constexpr UnitRow Units[SizeUnitCount] = {
    {273, 1.0, 999.0},
    {275, 1024.0, 1022976.0},
    {276, 1048576.0, 1047527424.0},
    {274, 1073741824.0, 1072668082176.0},
    {277, 1099511627776.0, 1098412116148224.0},
};

// The unit texts as the catalogue has them (" bytes", " KB", ...), read on
// first use.  Copies, so that they do not depend on how long the catalogue's
// block lives.
const String* UnitTexts() {
    struct Table {
        Table() {
            for (int unit = 0; unit < SizeUnitCount; ++unit)
                texts[unit] = String(Common::CatalogueText(Units[unit].catalogueEntry));
        }
        String texts[SizeUnitCount];
    };
    static const Table table;  // thread-safe initialisation: filled exactly once
    return table.texts;
}

bool IsRealUnit(int unit) { return unit >= UnitBytes && unit <= UnitTB; }

int32_t SkipBlanks(const String& text, int32_t position) {
    while (position < text.length() && text[position] == u' ') ++position;
    return position;
}

// The unit whose name text continues with at position, tried from TB down
// (bytes when none); position moves past the name.  An empty name (the
// catalogue lacks the entry) would match any text, so it never does.
int ReadUnit(const String (&names)[SizeUnitCount], const String& text, int32_t& position) {
    for (int unit = UnitTB; unit >= UnitBytes; --unit) {
        const String& name = names[unit];
        if (!name.isEmpty() && text.compare(position, name.length(), name) == 0) {
            position += name.length();
            return unit;
        }
    }
    return UnitBytes;
}

}  // namespace

int SizeFormat::FormatToBuffer(wchar_t* buffer, int capacity, double bytes, int unit, int decimals) {
    String text;
    Format(text, bytes, unit, decimals);
    UErrorCode status = U_ZERO_ERROR;
    return text.extract(reinterpret_cast<UChar*>(buffer), capacity, status);
}

SizeFormatImpl::SizeFormatImpl() : parseFormat_(CreateNumberFormat(Locale)) {
    for (int digits = 0; digits <= MaximumSizeDecimals; ++digits) {
        outputFormats_[digits].reset(CreateNumberFormat(Locale));
        if (outputFormats_[digits]) outputFormats_[digits]->SetMaximumFractionDigits(digits);
    }
    const String* texts = UnitTexts();
    for (int unit = 0; unit < SizeUnitCount; ++unit) {
        readingNames_[unit] = texts[unit];
        readingNames_[unit].trim();
        readingNames_[unit].toUpper();
    }
}

SizeFormatImpl::~SizeFormatImpl() = default;

// Units and decimals outside the contract are taken as the automatic choice
// (a unit) or clamped to 3 digits, so that no table is read out of range.
int SizeFormatImpl::Format(String& out, double bytes, int unit, int decimals) {
    if (!IsRealUnit(unit)) unit = PickUnit(bytes, UnitBytes);
    if (decimals < 0) decimals = PickDecimals(bytes, unit, MaximumSizeDecimals);
    decimals = std::min(decimals, MaximumSizeDecimals);

    String text;
    if (NumberFormat* number = outputFormats_[decimals].get())
        number->Format(text, Variant::Double(bytes / Units[unit].multiplier), 0);
    text += UnitTexts()[unit];
    out = text;
    return out.length();
}

double SizeFormatImpl::Parse(const String& text, int* position) {
    String upper(text);
    upper.toUpper();
    int used = 0;
    const double value = parseFormat_ ? parseFormat_->Parse(upper, &used) : 0.0;
    double bytes = value;
    int32_t end = used;
    if (value != 0 && used > 0) {
        end = SkipBlanks(upper, used);
        const int unit = ReadUnit(readingNames_, upper, end);
        bytes = value * Units[unit].multiplier;
    }
    if (position) *position = end;
    return bytes;
}

int SizeFormatImpl::PickUnit(double bytes, int minimumUnit) {
    int unit = UnitBytes;
    // Written as "not at or above" so that NaN ends at the largest unit.
    while (unit < UnitTB && !(Units[unit].threshold >= bytes)) ++unit;
    return std::min(std::max(unit, minimumUnit), static_cast<int>(UnitTB));
}

int SizeFormatImpl::PickDecimals(double bytes, int unit, int maximumDecimals) {
    if (!IsRealUnit(unit)) unit = PickUnit(bytes, UnitBytes);
    const double shown = bytes / Units[unit].multiplier;
    const int digits = shown >= 1000 ? 0 : shown >= 100 ? 1 : shown >= 10 ? 2 : 3;
    return std::min(digits, maximumDecimals);
}

SizeFormatImpl* CreateSizeFormat() { return new (std::nothrow) SizeFormatImpl(); }

SubformatSize::SubformatSize() : format_(CreateSizeFormat()) {}

SubformatSize::~SubformatSize() = default;

int SubformatSize::Format(const Variant& value, String& out, const String* parts) {
    const double bytes = value.ToDouble();
    if (!format_) return 0;
    static const char* const styles[SizeUnitCount] = {"bytes", "KB", "MB", "GB", "TB"};
    const String& style = parts[StylePart];
    int unit = UnitBytes;
    while (unit < SizeUnitCount && !(style == styles[unit])) ++unit;  // none matching: UnitAutomatic
    String text;
    format_->Format(text, bytes, unit, AutomaticDecimals);
    out += text;
    return out.length();
}

}  // namespace Processor
