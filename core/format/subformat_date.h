// The "date", "time" and "date_time" placeholders.
#pragma once

#include <memory>

#include "core/format/subformat.h"

namespace Processor {

class DateFormat;

// Style "full" 3, "medium" 1, "long" 2, any other 0 (compared exactly).  The
// date format of the last style used is kept for the next placeholder.
class SubformatDate : public SubformatBase {
public:
    enum Mode : int { DateMode = 0, TimeMode = 1, DateTimeMode = 2 };

    explicit SubformatDate(Mode mode);
    ~SubformatDate() override;
    int Format(const Variant& value, String& out, const String* parts) override;

private:
    DateFormat* FormatFor(int style);

    Mode mode_;
    std::unique_ptr<DateFormat> format_;
    int style_ = 0;
};

}  // namespace Processor
