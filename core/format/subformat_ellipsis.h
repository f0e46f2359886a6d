// The "ellipsis" and "path_ellipsis" placeholders: a text cut to at most the
// number of units that the style part gives, "..." marking the cut.
#pragma once

#include "core/format/subformat.h"

namespace Processor {

// Cuts at the last word boundary that leaves room for "..."; a limit below
// 4 leaves the text whole.
class SubformatEllipsis : public SubformatBase {
public:
    int Format(const Variant& value, String& out, const String* parts) override;
};

// Replaces middle folders of a path by "...", keeping the first folders and
// the last one or two names.
class SubformatPathEllipsis : public SubformatBase {
public:
    int Format(const Variant& value, String& out, const String* parts) override;
};

}  // namespace Processor
