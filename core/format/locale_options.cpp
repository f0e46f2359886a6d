/*
 * Reads the user's number settings through the API layer into NumberFormatWinOptions and hands
 * them out only as copies. The constructor and Reload fill the fields and drop both cached
 * NUMBERFMTW records. FractionRecord and IntegerRecord build their record on first use after a
 * reload and copy it, separators included, into the caller's NumberRecord. Every public member
 * takes the object's lock, so a reload on another thread never interleaves with a copy.
 */
#include "core/format/locale_options.h"

#include <vector>

#include "core/api/layer.h"

namespace Processor {
namespace {

constexpr LCID UserDefaultLocale = 0x400;

// One setting through the API layer: a size query, then the text.  The
// field is written only when the reading succeeds.
bool ReadSetting(LCTYPE type, String& field) {
    if (!Windows::TheLayer) return false;
    const int size = Windows::TheLayer->GetLocaleInfo(UserDefaultLocale, type, nullptr, 0);
    if (size <= 0) return false;
    // One unit more than the size asked for, all zeros, so the text ends in a NUL even when the
    // second call fills every unit it was given.
    std::vector<wchar_t> text(size + 1, L'\0');
    if (Windows::TheLayer->GetLocaleInfo(UserDefaultLocale, type, text.data(), size) <= 0) return false;
    field = String(text.data());
    return true;
}

bool ReadNumber(LCTYPE type, uint32_t* field) {
    String text;
    uint32_t value;
    if (!ReadSetting(type, text) || !ReadDecimalPart(text, &value)) return false;
    *field = value;
    return true;
}

// Maps the grouping text to the NUMBERFMTW Grouping value: "3;2;0" gives 32, "2" gives 2, and any
// other text, "3;0" included, gives 3.
uint32_t GroupingValue(const String& text) {
    if (text == L"3;2;0") return 32;
    if (text == L"2") return 2;
    return 3;
}

// getTerminatedBuffer is not const and may add a terminator to the string itself, which is why
// ReadDecimalPart works on a copy. The pointer lasts only until the string next changes.
const wchar_t* Terminated(String& text) { return AsWide(text.getTerminatedBuffer()); }

}  // namespace

bool ReadDecimalPart(const String& text, uint32_t* value) {
    String copy(text);
    uint64_t number = 0;
    if (!ParseUInt64(&number, Terminated(copy), 10) || number > 0x7FFFFFFF) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

void NumberRecord::PointAtSeparators() {
    // Must run after both strings hold their final texts: changing them later may move their
    // storage and leave format pointing at freed memory.
    format.lpDecimalSep = decimalSeparator.data();
    format.lpThousandSep = thousandSeparator.data();
}

NumberFormatWinOptions::NumberFormatWinOptions() { Reload(); }

NumberFormatWinOptions::~NumberFormatWinOptions() = default;

void NumberFormatWinOptions::Reload() {
    ObjectLock lock(*this);
    // The cached records point into the old separator strings, so they go before ReadSettings can
    // replace those texts.
    fractionRecord_.reset();
    integerRecord_.reset();
    valid_ = false;
    localeId_ = GetUserDefaultLangID();
    valid_ = ReadSettings();
}

bool NumberFormatWinOptions::ReadSettings() {
    String grouping;
    if (!ReadSetting(LOCALE_SGROUPING, grouping)) return false;
    grouping_ = GroupingValue(grouping);
    if (!ReadNumber(LOCALE_ILZERO, &leadingZero_) || !ReadSetting(LOCALE_SDECIMAL, decimalSeparator_) ||
        !ReadSetting(LOCALE_STHOUSAND, thousandSeparator_) || !ReadNumber(LOCALE_INEGNUMBER, &negativeOrder_) ||
        !ReadSetting(LOCALE_SNEGATIVESIGN, negativeSign_) || !ReadSetting(LOCALE_SPOSITIVESIGN, positiveSign_) ||
        !ReadSetting(LOCALE_SNATIVEDIGITS, nativeDigits_) || !ReadNumber(LOCALE_IDIGITS, &fractionDigits_)) {
        return false;
    }
    // Orders: 0 "(1.1)", 1 "-1.1", 2 "- 1.1", 3 "1.1-", 4 "1.1 -".
    if (negativeOrder_ > 4) return false;
    // Example: order 1 "-1.1" gives SignBefore, 3 "1.1-" gives SignAfter, 0 gives SignParentheses.
    signPosition_ = negativeOrder_ == 0 ? SignParentheses : negativeOrder_ <= 2 ? SignBefore : SignAfter;
    return true;
}

// The record is built once per reload; the caller gets its values and its
// own copies of the separators.
void NumberFormatWinOptions::CopyRecord(std::unique_ptr<NUMBERFMTW>& cache, uint32_t digits, NumberRecord& out) {
    ObjectLock lock(*this);
    // The record points into decimalSeparator_ and thousandSeparator_ themselves; the const_cast
    // only fits NUMBERFMTW's non-const fields. Those pointers hold until Reload, which drops the
    // cache first.
    if (!cache) {
        cache.reset(new NUMBERFMTW{digits, leadingZero_, grouping_,
                                   const_cast<wchar_t*>(Terminated(decimalSeparator_)),
                                   const_cast<wchar_t*>(Terminated(thousandSeparator_)), negativeOrder_});
    }
    // The separators are copied into out's own strings and format is repointed at them, so out
    // stays usable after the lock is released and after any later reload. NumberRecord can be
    // neither copied nor moved, which keeps those pointers from dangling.
    out.format = *cache;
    out.decimalSeparator = cache->lpDecimalSep;
    out.thousandSeparator = cache->lpThousandSep;
    out.PointAtSeparators();
}

void NumberFormatWinOptions::FractionRecord(NumberRecord& out) { CopyRecord(fractionRecord_, fractionDigits_, out); }

void NumberFormatWinOptions::IntegerRecord(NumberRecord& out) { CopyRecord(integerRecord_, 0, out); }

void NumberFormatWinOptions::CopyParseSettings(ParseSettings& out) {
    ObjectLock lock(*this);
    out.valid = valid_;
    out.decimalSeparator = decimalSeparator_;
    out.thousandSeparator = thousandSeparator_;
    out.negativeSign = negativeSign_;
    out.positiveSign = positiveSign_;
    out.nativeDigits = nativeDigits_;
    out.signPosition = signPosition_;
}

uint32_t NumberFormatWinOptions::LocaleId() {
    ObjectLock lock(*this);
    return localeId_;
}

}  // namespace Processor
