#include "core/format/subformat_ellipsis.h"

#include "core/objects/variant.h"

namespace Processor {
namespace {

constexpr int MaxSeparators = 10;

bool IsSeparator(UChar unit) { return unit == '\\' || unit == '/'; }

// The positions of the first separators of text; answers how many there are.
int FindSeparators(const String& text, int32_t (&positions)[MaxSeparators]) {
    int count = 0;
    for (int32_t i = 0; i < text.length() && count < MaxSeparators; ++i)
        if (IsSeparator(text[i])) positions[count++] = i;
    return count;
}

// The text up to and including separator head, "...", and the text from
// separator tail on.
String Shortened(const String& text, int32_t headEnd, int32_t tailStart) {
    String candidate(text.tempSubString(0, headEnd + 1));
    candidate.append(u"...", 3);
    candidate.append(text, tailStart, text.length() - tailStart);
    return candidate;
}

// The longest head, from the separator before `tail` down to the first,
// that fits in max together with the tail; empty when none does, *last
// then holding the shortest candidate.
String FittingCandidate(const String& text, const int32_t* separators, int tail, int32_t max, String* last) {
    for (int head = tail - 1; head >= 0; --head) {
        *last = Shortened(text, separators[head], separators[tail]);
        if (last->length() <= max) return *last;
    }
    return String();
}

String ShortenedPath(const String& text, int32_t max) {
    int32_t separators[MaxSeparators];
    const int count = FindSeparators(text, separators);
    if (count <= 2) return text;
    // The last one or two names first; only the last name when that fails.
    int tail = count == 3 ? count - 1 : count - 2;
    String last;
    String fitting = FittingCandidate(text, separators, tail, max, &last);
    if (fitting.isEmpty() && tail < count - 1) {
        tail = count - 1;
        fitting = FittingCandidate(text, separators, tail, max, &last);
    }
    return fitting.isEmpty() ? last : fitting;
}

}  // namespace

int SubformatPathEllipsis::Format(const Variant& value, String& out, const String* parts) {
    const String text = value.ToString();
    const int32_t max = PartToInt(parts[StylePart]);
    out.append(text.length() <= max ? text : ShortenedPath(text, max));
    return out.length();
}

}  // namespace Processor
