// The "choice" and "concord" placeholders: a branch of the style part chosen
// by the argument's numeric value.
//
// The style is a list of branches "limit relation text" separated by '|',
// the relation made of '#' (equal), '≤' (equal), '<' (limit below the value)
// and '>' (limit above the value).  Nested placeholders in the style were
// formatted before the branches are read, so their texts take part in it.
#pragma once

#include "core/format/subformat.h"

namespace Processor {

class SubformatChoice : public SubformatBase {
public:
    int Format(const Variant& value, String& out, const String* parts) override;

    // branch: the limit, relation and text of one branch.  Appends the text
    // when the branch applies and answers whether it does: a branch with an
    // empty text applies all the same.
    virtual bool Evaluate(const Variant& value, String& out, String branch[3]);

    // The double of a number, the length of a text, 1 or 0 for a boolean,
    // 0 for anything else; never throws.
    static double NumericValue(const Variant& value);

protected:
    // The limit text read as a plain decimal (or "0x" hexadecimal) integer,
    // whatever the user's locale: a pattern means the same everywhere.
    static double Limit(const String& text);
    // Reads the branches of style and evaluates them in order, up to the
    // first that applies; whether one did.
    bool Choose(const Variant& value, String& out, const String& style);
};

// Chooses the branch whose limit is the plural form of the value; when none
// is, the last branch's text.
class SubformatConcord : public SubformatChoice {
public:
    int Format(const Variant& value, String& out, const String* parts) override;
    bool Evaluate(const Variant& value, String& out, String branch[3]) override;

    // By the catalogue's plural rule: rule 0 has three forms (0 one, 1 few,
    // 2 many), any other rule two (0 for exactly 1, else 1).
    static int PluralForm(double x);

private:
    int form_ = 0;
    String pending_;  // the text of the last branch that did not apply
};

// The catalogue's plural-rule selector (an 8-bit number), read at every use.
int PluralRule();

}  // namespace Processor
