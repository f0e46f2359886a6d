// ICU linked statically, its data read through our replacement of ICU's file
// mapping.
#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/decimfmt.h>
#include <unicode/unistr.h>

namespace {

TEST(IcuData, DecimalPatternFormatsThroughTheReplacedMapping) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormat format(icu::UnicodeString("#,##0.0", ""), status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    icu::UnicodeString text;
    format.format(12345.6, text);
    EXPECT_EQ(text, icu::UnicodeString(u"12,345.6"));
}

TEST(IcuData, DefaultConverterAndLineBreakIterator) {
    EXPECT_EQ(icu::UnicodeString("caf\xe9"), icu::UnicodeString(u"caf\u00e9"));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> lines(
        icu::BreakIterator::createLineInstance(icu::Locale::getDefault(), status));
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    lines->setText(u"one two");
    EXPECT_EQ(lines->next(), 4);
}

}  // namespace
