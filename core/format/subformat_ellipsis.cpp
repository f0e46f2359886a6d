#include "core/format/subformat_ellipsis.h"

#include <memory>

#include "core/format/break_iterator.h"
#include "core/objects/variant.h"

namespace Processor {
namespace {

constexpr int32_t Dots = 3;
constexpr int32_t ShortestCut = Dots + 1;

// The last word boundary not beyond keep; keep itself when there is no
// iterator or no boundary but the start.
int32_t CutPosition(const String& text, int32_t keep) {
    std::unique_ptr<BreakIterator> words(CreateBreakIterator(WordBreaks));
    if (!words) return keep;
    words->SetText(text);
    int32_t cut = 0;
    for (; words->IsValid() && words->Current() <= keep; words->Next()) cut = words->Current();
    return cut > 0 ? cut : keep;
}

}  // namespace

int SubformatEllipsis::Format(const Variant& value, String& out, const String* parts) {
    const String text = value.ToString();
    const int32_t max = PartToInt(parts[StylePart]);
    if (max < ShortestCut || text.length() <= max) {
        out.append(text);
    } else {
        out.append(text, 0, CutPosition(text, max - Dots)).append(u"...", Dots);
    }
    return out.length();
}

}  // namespace Processor
