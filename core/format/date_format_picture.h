// The tokens of date and time pictures ("yyyy-MM-dd", "h:mm:ss tt") and the
// split of a picture into them.
#pragma once

#include <utility>
#include <vector>

#include "core/base/string.h"

namespace Processor {

// The index into DatePictureTokens.  Within each letter the longer token
// comes first, so that "yyyy" is never read as "yy" twice.
enum PictureTokenType : int {
    TokenYear4,
    TokenYear2,
    TokenYear,
    TokenDayName,
    TokenDayAbbreviation,
    TokenDay2,
    TokenDay,
    TokenMonthName,
    TokenMonthAbbreviation,
    TokenMonth2,
    TokenMonth,
    TokenHour24Of2,
    TokenHour24,
    TokenHour12Of2,
    TokenHour12,
    TokenMinute,
    TokenSecond,
    TokenDesignator,
    PictureTokenCount,
    TokenLiteral = PictureTokenCount,
};

// Built before main (InitOrder::DatePictures) and only read afterwards.
extern const String DatePictureTokens[PictureTokenCount];
// The designators for a locale that has none of its own.
extern const String DefaultAmDesignator;
extern const String DefaultPmDesignator;

struct PictureToken {
    int type;
    String literal;  // the text of a TokenLiteral
};

// An apostrophe opens and closes quoted literal text and is dropped itself
// (two in a row give nothing); every letter that starts no token is literal.
std::vector<PictureToken> SplitPicture(const String& picture);

}  // namespace Processor
