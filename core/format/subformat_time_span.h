// The "time_span" placeholder: a count of milliseconds as hours, minutes
// and seconds.
#pragma once

#include <memory>

#include "core/format/subformat.h"

namespace Processor {

class TimeSpanFormat;

class SubformatTimeSpan : public SubformatBase {
public:
    SubformatTimeSpan();
    ~SubformatTimeSpan() override;
    int Format(const Variant& value, String& out, const String* parts) override;

private:
    std::unique_ptr<TimeSpanFormat> format_;
};

}  // namespace Processor
