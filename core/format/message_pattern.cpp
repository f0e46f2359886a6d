#include "core/format/message_pattern.h"

#include "core/format/subformat.h"

namespace Processor {
namespace {

constexpr UChar LiteralToggle = 0xF800;
// Each nested placeholder is one more walk on the stack; past this depth a
// '{' is ordinary text, so that no pattern can exhaust the stack.
constexpr int MaxNesting = 64;

}  // namespace

void WalkPattern(String& out, const String& pattern, int32_t& position, const PlaceholderFormatter& formatter,
                 int depth) {
    const bool topLevel = position == 0;
    String parts[PlaceholderPartCount];
    int part = LiteralPart;
    bool inPlaceholder = false;
    bool literal = false;
    for (; position < pattern.length(); ++position) {
        const UChar unit = pattern[position];
        if (unit == LiteralToggle) {
            literal = !literal;
            // Inside a placeholder the marker stays, for the subformats.
            if (part != LiteralPart) parts[part].append(unit);
        } else if (literal) {
            parts[part].append(unit);
        } else if (unit == ',' && inPlaceholder) {
            if (part < ExtraPart) ++part;
        } else if (unit == '{' && !inPlaceholder) {
            inPlaceholder = true;
            part = ArgumentPart;
        } else if (unit == '{' && depth < MaxNesting) {
            // Nested placeholders are formatted before the enclosing one.
            String nested;
            WalkPattern(nested, pattern, position, formatter, depth + 1);
            parts[part].append(nested);
        } else if (unit == '}' && inPlaceholder) {
            formatter(out, parts, part + 1);
            if (!topLevel) return;
            for (String& text : parts) text.remove();
            part = LiteralPart;
            inPlaceholder = false;
        } else {
            parts[part].append(unit);
        }
    }
    // An unclosed placeholder leaves only its current part.
    out.append(parts[part]);
}

}  // namespace Processor
