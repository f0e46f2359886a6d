// The "number" placeholder: a value through one of the core's number formats.
#pragma once

#include "core/format/subformat.h"

namespace Processor {

// Style "integer" takes the extra part as an ICU decimal pattern, "hex" the
// upper-case hexadecimal format, "simple" plain decimal; any other style the
// user's locale.  The style is compared exactly, so " hex" is the locale.
class SubformatNumber : public SubformatBase {
public:
    int Format(const Variant& value, String& out, const String* parts) override;
};

}  // namespace Processor
