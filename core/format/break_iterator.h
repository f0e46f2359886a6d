// Text boundaries: line and word breaks (ICU) and path separators.
#pragma once

#include <cstdint>

#include "core/base/string.h"

namespace Processor {

class Iterator {
public:
    virtual ~Iterator() = default;
    // Move to the previous or next boundary and answer it; an iterator that
    // is not valid stays where it is and answers 0.
    virtual int32_t Previous() = 0;
    virtual int32_t Next() = 0;
    virtual bool IsValid() = 0;
};

class BreakIterator : public Iterator {
public:
    // Starts over at boundary 0 of text.  Every iterator walks a copy of
    // its own: the caller's string may change or go away meanwhile.
    virtual void SetText(const String& text) = 0;
    // The current boundary, a UTF-16 index.
    virtual int32_t Current() = 0;
};

enum BreakIteratorType : int {
    LineBreaks = 0,
    WordBreaks = 1,
    PathBreaks = 2,  // stops at every '/' and '\', then at the end
};

// A new iterator of type (BreakIteratorType) for ICU's default locale; null
// for any other type, when ICU cannot make one, or when memory runs out.
BreakIterator* CreateBreakIterator(int type);

}  // namespace Processor
