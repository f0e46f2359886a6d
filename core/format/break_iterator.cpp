#include "core/format/break_iterator.h"

#include <memory>
#include <new>

#include <unicode/brkiter.h>

namespace Processor {
namespace {

// Over one of ICU's rule-based iterators.  Before SetText it walks the
// empty text.
class ICUBreakIterator : public BreakIterator {
public:
    explicit ICUBreakIterator(icu::BreakIterator* iterator) : iterator_(iterator) {}

    // ICU keeps a reference to the string it is given, so the iterator
    // walks a copy of its own: a caller's temporary cannot leave it dangling.
    void SetText(const String& text) override {
        if (!iterator_) return;
        text_ = text;
        iterator_->setText(text_);
        current_ = 0;
    }
    bool IsValid() override { return iterator_ && current_ != icu::BreakIterator::DONE; }
    int32_t Previous() override { return Step(&icu::BreakIterator::previous); }
    int32_t Next() override { return Step(&icu::BreakIterator::next); }
    int32_t Current() override { return current_; }

private:
    int32_t Step(int32_t (icu::BreakIterator::*move)()) {
        if (!IsValid()) return 0;
        current_ = (iterator_.get()->*move)();
        return current_;
    }

    std::unique_ptr<icu::BreakIterator> iterator_;
    String text_;
    int32_t current_ = 0;
};

// Boundaries at each '/' and '\' and at the end of the text; it only moves
// forward (Previous stays and answers the current position).
class PathBreakIterator : public BreakIterator {
public:
    void SetText(const String& text) override {
        text_ = text;
        position_ = 0;
    }
    // The end itself is a boundary; one step beyond it ends the walk.
    bool IsValid() override { return !text_.isEmpty() && position_ <= Length(); }
    int32_t Previous() override { return IsValid() ? Current() : 0; }
    int32_t Next() override {
        if (!IsValid()) return 0;
        ++position_;
        while (position_ < Length() && !IsSeparator(text_[static_cast<int32_t>(position_)])) ++position_;
        return Current();
    }
    int32_t Current() override { return static_cast<int32_t>(position_); }

private:
    static bool IsSeparator(UChar unit) { return unit == u'/' || unit == u'\\'; }
    uint32_t Length() const { return static_cast<uint32_t>(text_.length()); }

    String text_;
    uint32_t position_ = 0;
};

// Takes the iterator that ICU made; null when ICU failed (a warning is
// accepted) or memory runs out.
BreakIterator* WrapICU(icu::BreakIterator* created, UErrorCode status) {
    std::unique_ptr<icu::BreakIterator> owned(created);
    if (!owned || U_FAILURE(status)) return nullptr;
    BreakIterator* wrapper = new (std::nothrow) ICUBreakIterator(owned.get());
    if (wrapper) owned.release();
    return wrapper;
}

}  // namespace

BreakIterator* CreateBreakIterator(int type) {
    UErrorCode status = U_ZERO_ERROR;
    switch (type) {
    case LineBreaks: {
        icu::BreakIterator* created = icu::BreakIterator::createLineInstance(icu::Locale(), status);
        return WrapICU(created, status);
    }
    case WordBreaks: {
        icu::BreakIterator* created = icu::BreakIterator::createWordInstance(icu::Locale(), status);
        return WrapICU(created, status);
    }
    case PathBreaks: return new (std::nothrow) PathBreakIterator();
    default: return nullptr;
    }
}

}  // namespace Processor
