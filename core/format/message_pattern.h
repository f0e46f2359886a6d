// The walk of a message pattern: literal text, placeholders split into their
// parts, nesting and the literal toggle.  What a placeholder becomes is up to
// the caller.
#pragma once

#include <cstdint>
#include <functional>

#include "core/base/string.h"

namespace Processor {

// Adds the rendering of one closed placeholder to out; parts holds
// PlaceholderPartCount strings, of which the first partCount were used.
using PlaceholderFormatter = std::function<void(String& out, const String* parts, int partCount)>;

// Walks pattern from position; a walk that does not start at 0 is a nested
// one and returns (with position at its '}') after one placeholder.  depth
// counts the walks that enclose this one.
void WalkPattern(String& out, const String& pattern, int32_t& position, const PlaceholderFormatter& formatter,
                 int depth = 0);

}  // namespace Processor
