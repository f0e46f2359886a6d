// The interface of the renderers that the message formatter selects by the
// type keyword of a placeholder, and the parts a placeholder is split into.
#pragma once

#include "core/base/string.h"

namespace Processor {

class Variant;

// The five parts of a placeholder {argument,type,style,extra}, in the order
// the pattern walk collects them.
enum PlaceholderPart : int {
    LiteralPart = 0,   // the literal text before the placeholder (already in out)
    ArgumentPart = 1,  // the argument number, as written
    TypePart = 2,      // the type keyword
    StylePart = 3,     // not trimmed
    ExtraPart = 4,     // not trimmed; everything after the third comma
    PlaceholderPartCount = 5,
};

class SubformatBase {
public:
    // Adds the rendering of value to out; answers out's length, or 0 when
    // nothing was added.  parts holds PlaceholderPartCount strings.
    virtual int Format(const Variant& value, String& out, const String* parts) = 0;
    virtual ~SubformatBase() = default;
};

// The part read as a decimal number the way atoi reads it: leading white
// space skipped, digits up to the first other unit, 0 when there are none.
int PartToInt(const String& part);

}  // namespace Processor
