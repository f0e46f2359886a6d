// The user's locale number settings, read through the API layer and kept in
// a process singleton until a settings change makes them be read again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/base/string.h"
#include "core/objects/object.h"
#include "platform/win32.h"

namespace Processor {

// A system number record that owns the separator texts it points at, so a
// reload on another thread cannot free them under a format that uses it.
struct NumberRecord {
    NUMBERFMTW format{};
    std::wstring decimalSeparator;
    std::wstring thousandSeparator;

    NumberRecord() = default;
    NumberRecord(const NumberRecord&) = delete;
    NumberRecord& operator=(const NumberRecord&) = delete;
    void PointAtSeparators();
};

// The settings that locale parsing uses, copied out under the options lock.
struct ParseSettings {
    bool valid = false;
    String decimalSeparator;
    String thousandSeparator;
    String negativeSign;
    String positiveSign;
    String nativeDigits;
    uint32_t signPosition = 0;
};

enum SignPosition : uint32_t { SignBefore = 0, SignAfter = 1, SignParentheses = 2 };

class NumberFormatWinOptions : public RefObject, public ProtectedObject {
public:
    NumberFormatWinOptions();
    ~NumberFormatWinOptions() override;

    // Reads every setting again; the first one that cannot be read leaves
    // the options not valid and the later fields as they were.
    void Reload();

    // Copies of the cached system records for values with a fraction and
    // for integers (NumDigits 0).
    void FractionRecord(NumberRecord& out);
    void IntegerRecord(NumberRecord& out);
    void CopyParseSettings(ParseSettings& out);
    uint32_t LocaleId();

private:
    bool ReadSettings();
    void CopyRecord(std::unique_ptr<NUMBERFMTW>& cache, uint32_t digits, NumberRecord& out);

    uint32_t grouping_ = 3;
    uint32_t leadingZero_ = 0;
    String decimalSeparator_;
    String thousandSeparator_;
    uint32_t negativeOrder_ = 0;
    uint32_t fractionDigits_ = 0;
    String negativeSign_;
    String positiveSign_;
    String nativeDigits_;
    uint32_t signPosition_ = SignBefore;
    std::unique_ptr<NUMBERFMTW> fractionRecord_;
    std::unique_ptr<NUMBERFMTW> integerRecord_;
    bool valid_ = false;
    uint32_t localeId_ = 0;
};

// A decimal number from 0 to 2147483647, as the locale's numeric settings
// and the parts of a parsed number are read.
bool ReadDecimalPart(const String& text, uint32_t* value);

}  // namespace Processor
