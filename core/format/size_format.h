// Byte counts as text with a unit (bytes, KB, MB, GB, TB in powers of 1024)
// in the user's number settings, and such text read back.
//
// The unit texts are catalogue entries (with their leading blank, as " KB");
// they are read once per process, on first use.
#pragma once

#include <memory>

#include "core/format/number_format.h"
#include "core/format/subformat.h"

namespace Processor {

enum SizeUnit : int {
    UnitBytes = 0,
    UnitKB = 1,
    UnitMB = 2,
    UnitGB = 3,
    UnitTB = 4,
    UnitAutomatic = 5,
    SizeUnitCount = 5,  // the real units, 0 to 4
};

constexpr int AutomaticDecimals = -1;
constexpr int MaximumSizeDecimals = 3;

class SizeFormat {
public:
    // Replaces out with the text of bytes in unit (UnitAutomatic chooses)
    // with decimals fraction digits (AutomaticDecimals chooses, else 0 to 3);
    // answers its length.
    virtual int Format(String& out, double bytes, int unit, int decimals) = 0;
    // The byte count read from the start of text, a unit name after it
    // (ignoring case) multiplying the number; *position (when given)
    // receives the units used.
    virtual double Parse(const String& text, int* position) = 0;
    // The smallest unit in which bytes show at most 999, not below minimumUnit.
    virtual int PickUnit(double bytes, int minimumUnit) = 0;
    // The fraction digits that keep about four significant digits, not
    // above maximumDecimals.
    virtual int PickDecimals(double bytes, int unit, int maximumDecimals) = 0;
    virtual ~SizeFormat() = default;
    // The text of Format copied into buffer only when it fits in capacity
    // units (a NUL follows when there is room); answers the text's length.
    virtual int FormatToBuffer(wchar_t* buffer, int capacity, double bytes, int unit, int decimals);
};

class SizeFormatImpl : public SizeFormat {
public:
    SizeFormatImpl();
    ~SizeFormatImpl() override;
    SizeFormatImpl(const SizeFormatImpl&) = delete;
    SizeFormatImpl& operator=(const SizeFormatImpl&) = delete;

    int Format(String& out, double bytes, int unit, int decimals) override;
    double Parse(const String& text, int* position) override;
    int PickUnit(double bytes, int minimumUnit) override;
    int PickDecimals(double bytes, int unit, int maximumDecimals) override;

private:
    std::unique_ptr<NumberFormat> parseFormat_;
    std::unique_ptr<NumberFormat> outputFormats_[MaximumSizeDecimals + 1];  // index: fraction digits
    String readingNames_[SizeUnitCount];                                    // trimmed, upper case: BYTES, KB, ...
};

// A new size format, null when memory runs out.
SizeFormatImpl* CreateSizeFormat();

// The "size" placeholder: the argument as a byte count; the style names the
// unit ("bytes", "KB", "MB", "GB", "TB", exactly), anything else chooses.
class SubformatSize : public SubformatBase {
public:
    SubformatSize();
    ~SubformatSize() override;
    int Format(const Variant& value, String& out, const String* parts) override;

private:
    std::unique_ptr<SizeFormatImpl> format_;
};

}  // namespace Processor
