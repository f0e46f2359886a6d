/*
 * Splits a date picture into tokens: at each unquoted position the first entry of
 * DatePictureTokens that the picture continues with becomes a field token, while every other unit,
 * and all text between apostrophes, gathers into literal tokens. TokenList holds the pending
 * literal text and flushes it as one literal token before each field token, at each apostrophe and
 * at the end, so adjacent literal units merge and no empty literal is ever emitted.
 */
#include "core/format/date_format_picture.h"

#include "core/base/init_order.h"

namespace Processor {

// Constructed in this order, and destroyed in the reverse one.
const String DatePictureTokens[PictureTokenCount] INIT_STAGE(InitOrder::DatePictures) = {
    "yyyy", "yy", "y", "dddd", "ddd", "dd", "d", "MMMM", "MMM", "MM", "M", "HH", "H", "hh", "h", "mm", "ss", "tt",
};
const String DefaultAmDesignator INIT_STAGE(InitOrder::DatePictures) = "AM";
const String DefaultPmDesignator INIT_STAGE(InitOrder::DatePictures) = "PM";

namespace {

// Tries the tokens in enum order, longest of each letter first, so "yyyy" wins over "yy" and "y";
// TokenLiteral when none fits here.
int TokenAt(const String& picture, int32_t position) {
    for (int type = 0; type < PictureTokenCount; ++type) {
        const String& token = DatePictureTokens[type];
        if (picture.compare(position, token.length(), token) == 0) return type;
    }
    return TokenLiteral;
}

class TokenList {
public:
    void AddLiteralUnit(UChar unit) { pending_.append(unit); }
    void EndLiteral() {
        if (pending_.isEmpty()) return;
        tokens_.push_back({TokenLiteral, pending_});
        pending_.remove();
    }
    void Add(int type) {
        EndLiteral();
        tokens_.push_back({type, String()});
    }
    std::vector<PictureToken> Take() {
        EndLiteral();
        return std::move(tokens_);
    }

private:
    std::vector<PictureToken> tokens_;
    String pending_;
};

}  // namespace

std::vector<PictureToken> SplitPicture(const String& picture) {
    TokenList tokens;
    bool quoted = false;
    for (int32_t position = 0; position < picture.length();) {
        const UChar unit = picture[position];
        // The flush at each apostrophe keeps quoted runs apart: "'a''b'" gives the literals "a"
        // and "b", not "ab".
        if (unit == '\'') {
            tokens.EndLiteral();
            quoted = !quoted;
            ++position;
            continue;
        }
        // Inside quotes no token is sought, so "'yy'" yields the literal "yy".
        const int type = quoted ? TokenLiteral : TokenAt(picture, position);
        if (type == TokenLiteral) {
            tokens.AddLiteralUnit(unit);
            ++position;
            continue;
        }
        tokens.Add(type);
        // Steps over the whole token, e.g. four units for "MMMM".
        position += DatePictureTokens[type].length();
    }
    return tokens.Take();
}

}  // namespace Processor
