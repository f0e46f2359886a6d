// The number format of the user's locale.
#pragma once

#include <string>

#include "core/format/format_handler.h"
#include "core/format/locale_options.h"
#include "core/format/number_format.h"

namespace Processor {

// The user's locale through the system's number formatting (GetNumberFormat).
class NumberFormatWin : public NumberFormat {
public:
    explicit NumberFormatWin(LcidControl* control) : control_(control) {}

    int Format(String& out, const Variant& value, int minDigits) override;
    double Parse(const String& text, int* position) override;
    void SetMaximumFractionDigits(int digits) override { maximumFractionDigits_ = digits; }

private:
    bool InvariantText(const Variant& value, NumberRecord& record, NumberFormatWinOptions& options,
                       std::wstring& text) const;

    LcidControl* control_;
    int maximumFractionDigits_ = -1;
};

}  // namespace Processor
