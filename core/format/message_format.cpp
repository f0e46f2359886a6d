/*
 * Implements MessageFormatImpl as a keyword registry of subformats, filled in the constructor,
 * plus a callback that WalkPattern calls for each closed placeholder. FormatPlaceholder appends
 * the literal text before the placeholder and reads the argument index. It then hands the argument
 * and the parts to the subformat matching the trimmed type part, or to the lazily made
 * SubformatSimple when no type was written. FormatMessage builds a fresh formatter for each call.
 */
#include "core/format/message_format.h"

#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "core/format/error_format.h"
#include "core/format/message_pattern.h"
#include "core/format/size_format.h"
#include "core/format/subformat_choice.h"
#include "core/format/subformat_date.h"
#include "core/format/subformat_ellipsis.h"
#include "core/format/subformat_number.h"
#include "core/format/subformat_time_span.h"

namespace Processor {
namespace {

// Owned from the start, so that a registration that runs out of memory
// frees it.
template <class Subformat, class... Arguments>
std::unique_ptr<SubformatBase> NewSubformat(Arguments... arguments) {
    // new (std::nothrow) answers null when memory runs out. That null is registered as it is, and
    // FormatPlaceholder then adds nothing for its keyword.
    return std::unique_ptr<SubformatBase>(new (std::nothrow) Subformat(arguments...));
}

}  // namespace

// Reads the argument part as a decimal integer: leading blanks are skipped, a sign is read and
// non-numeric text reads as 0. So "2" gives 2, "x" gives 0, and "-1" gives -1, which
// FormatPlaceholder then rejects.
int PartToInt(const String& part) {
    std::string text(static_cast<size_t>(part.length()) + 1, '\0');
    part.extract(0, part.length(), &text[0], static_cast<int32_t>(text.size()), icu::UnicodeString::kInvariant);
    // strtol rather than atoi: the same reading, but defined for numbers
    // beyond 32 bits (they saturate).
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// ---------------------------------------------------------------------------
// MessageFormat

int MessageFormat::Format(String& out, const String& pattern, const Variant& arg) {
    const Variant args[] = {arg};
    return Format(out, pattern, args, 1);
}

int MessageFormat::Format(String& out, const String& pattern, const Variant& first, const Variant& second) {
    const Variant args[] = {first, second};
    return Format(out, pattern, args, 2);
}

// ---------------------------------------------------------------------------
// MessageFormatImpl

MessageFormatImpl::MessageFormatImpl() {
    // Eleven keywords, of which the three date keywords share one class in different modes. A
    // bad_alloc from any registration leaves the constructor, and CreateMessageFormat catches it.
    SetSubformat(String("number"), NewSubformat<SubformatNumber>());
    SetSubformat(String("date"), NewSubformat<SubformatDate>(SubformatDate::DateMode));
    SetSubformat(String("time"), NewSubformat<SubformatDate>(SubformatDate::TimeMode));
    SetSubformat(String("date_time"), NewSubformat<SubformatDate>(SubformatDate::DateTimeMode));
    SetSubformat(String("choice"), NewSubformat<SubformatChoice>());
    SetSubformat(String("concord"), NewSubformat<SubformatConcord>());
    SetSubformat(String("error"), NewSubformat<SubformatError>());
    SetSubformat(String("size"), NewSubformat<SubformatSize>());
    SetSubformat(String("ellipsis"), NewSubformat<SubformatEllipsis>());
    SetSubformat(String("path_ellipsis"), NewSubformat<SubformatPathEllipsis>());
    SetSubformat(String("time_span"), NewSubformat<SubformatTimeSpan>());
}

// The registry's subformats go before the fallback.
MessageFormatImpl::~MessageFormatImpl() { registry_.clear(); }

void MessageFormatImpl::SetSubformat(const String& keyword, SubformatBase* subformat) {
    SetSubformat(keyword, std::unique_ptr<SubformatBase>(subformat));
}

void MessageFormatImpl::SetSubformat(const String& keyword, std::unique_ptr<SubformatBase> subformat) {
    registry_[keyword] = std::move(subformat);
}

SubformatBase* MessageFormatImpl::Fallback() {
    // Made only when a placeholder without a type occurs. When memory runs out it stays null, that
    // placeholder adds nothing, and the next call tries again.
    if (!fallback_) fallback_.reset(new (std::nothrow) SubformatSimple());
    return fallback_.get();
}

int MessageFormatImpl::Format(String& out, const String& pattern, const Variant* args, int count) {
    // Starting at 0 makes this the top-level walk, which goes on after each placeholder instead of
    // returning.
    int32_t position = 0;
    WalkPattern(out, pattern, position, [&](String& target, const String* parts, int partCount) {
        FormatPlaceholder(target, parts, partCount, args, count);
    });
    // The length of all of out, including any text it held before the call.
    return out.length();
}

int MessageFormatImpl::FormatToBuffer(wchar_t* buffer, int capacity, const wchar_t* pattern, int patternLength,
                                      const Variant* args, int count) {
    String text;
    Format(text, String(pattern, patternLength), args, count);
    // extract copies only what fits and answers the full length regardless.
    UErrorCode status = U_ZERO_ERROR;
    return text.extract(reinterpret_cast<UChar*>(buffer), capacity, status);
}

void MessageFormatImpl::FormatPlaceholder(String& out, const String* parts, int partCount, const Variant* args,
                                          int count) {
    // The text that preceded the placeholder goes first, so it appears even when the placeholder
    // itself adds nothing.
    out.append(parts[LiteralPart]);
    const int index = PartToInt(parts[ArgumentPart]);
    // An index outside the arguments puts back only the argument part between braces: with two
    // arguments, "{5,number}" becomes "{5}".
    if (index < 0 || index >= count) {
        out.append(UChar('{')).append(parts[ArgumentPart]).append(UChar('}'));
        return;
    }
    const bool hasType = partCount > TypePart;
    SubformatBase* subformat = nullptr;
    if (!hasType) {
        subformat = Fallback();
    } else {
        String keyword(parts[TypePart]);
        // Blanks around the keyword are dropped, so "{0, number}" finds "number"; otherwise the
        // match is exact, and an unknown keyword leaves subformat null.
        keyword.trim();
        auto found = registry_.find(keyword);
        if (found != registry_.end()) subformat = found->second.get();
    }
    if (subformat) subformat->Format(args[index], out, parts);
}

MessageFormatImpl* CreateMessageFormat() {
    // new (std::nothrow) covers only the allocation; the constructor's registrations can still
    // throw bad_alloc.
    try {
        return new (std::nothrow) MessageFormatImpl();
    } catch (const std::bad_alloc&) {
        return nullptr;  // the registry could not be built
    }
}

// ---------------------------------------------------------------------------
// FormatMessage

String FormatMessage(const String& pattern, const Variant* args, int count) {
    String text;
    // Destroyed on return, so concurrent calls never share a formatter's per-call state.
    std::unique_ptr<MessageFormatImpl> formatter(CreateMessageFormat());
    if (formatter) formatter->Format(text, pattern, args, count);
    return text;
}

String FormatMessage(const String& pattern, const Variant& arg) {
    const Variant args[] = {arg};
    return FormatMessage(pattern, args, 1);
}

String FormatMessage(const String& pattern, const Variant& first, const Variant& second) {
    const Variant args[] = {first, second};
    return FormatMessage(pattern, args, 2);
}

}  // namespace Processor
