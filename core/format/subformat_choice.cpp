/*
 * Chooses a branch of a placeholder's style by the argument's numeric value. Choose walks the
 * style unit by unit, filling the limit, relation and text of the current branch as FieldOf moves
 * between fields, and hands each branch ended by '|', then the last, to the virtual Evaluate until
 * one applies. SubformatChoice compares the value with the limit through the relation units.
 * SubformatConcord sets the plural form before the walk, matches it against each limit, and keeps
 * the last failed branch's text as its fallback.
 */
#include "core/format/subformat_choice.h"

#include <cmath>
#include <cstdlib>

#include "core/base/message_table.h"
#include "core/format/number_format.h"
#include "core/objects/variant.h"

namespace Processor {
namespace {

constexpr uint32_t PluralRuleEntry = 501;
// While literal mode is on, '|', blanks and relation units are copied into the current field
// instead of steering the walk.
constexpr UChar LiteralToggle = 0xF800;
constexpr UChar LessOrEqual = 0x2264;

enum BranchField : int { LimitField = 0, RelationField = 1, TextField = 2 };

// Where a unit outside literal mode goes, given the field being read.
BranchField FieldOf(UChar unit, BranchField field) {
    if (field == TextField) return TextField;
    switch (unit) {
    case ' ': return field == LimitField ? LimitField : TextField;
    case '<': return field == LimitField ? RelationField : TextField;
    case '#':
    case '>':
    case LessOrEqual: return RelationField;
    default: return field == RelationField ? TextField : field;
    }
}

// Whether one relation unit holds for the comparison of value with limit.
bool RelationHolds(UChar relation, int comparison) {
    // comparison is the sign of value minus limit, so '<' holds when the limit lies below the
    // value.
    switch (relation) {
    case '#':
    case LessOrEqual: return comparison == 0;
    case '<': return comparison > 0;
    case '>': return comparison < 0;
    default: return false;
    }
}

}  // namespace

int SubformatChoice::Format(const Variant& value, String& out, const String* parts) {
    return Choose(value, out, parts[StylePart]) ? out.length() : 0;
}

bool SubformatChoice::Choose(const Variant& value, String& out, const String& style) {
    String branch[3];
    BranchField field = LimitField;
    bool literal = false;
    for (int32_t i = 0; i < style.length(); ++i) {
        const UChar unit = style[i];
        if (unit == LiteralToggle) {
            literal = !literal;
            if (field == RelationField) field = TextField;
        } else if (literal) {
            branch[field].append(unit);
        } else if (unit == '|' && field != LimitField) {
            if (Evaluate(value, out, branch)) return true;
            for (String& text : branch) text.remove();
            field = LimitField;
        } else {
            field = FieldOf(unit, field);
            // A blank is no part of a limit.
            if (!(unit == ' ' && field == LimitField)) branch[field].append(unit);
        }
    }
    // The last branch needs no closing '|'; an empty style gives an empty relation, which never
    // applies.
    return Evaluate(value, out, branch);
}

double SubformatChoice::Limit(const String& text) { return NumberFormatHEX(10).Parse(text, nullptr); }

bool SubformatChoice::Evaluate(const Variant& value, String& out, String branch[3]) {
    const double limit = Limit(branch[LimitField]);
    const double v = NumericValue(value);
    // NaN compares equal to every limit.
    const int comparison = v > limit ? 1 : v < limit ? -1 : 0;
    const String& relation = branch[RelationField];
    for (int32_t i = 0; i < relation.length(); ++i) {
        if (RelationHolds(relation[i], comparison)) {
            out.append(branch[TextField]);
            return true;
        }
    }
    return false;
}

double SubformatChoice::NumericValue(const Variant& value) {
    switch (value.tag) {
    case Variant::TDate:
    case Variant::TDouble: return value.payload.number;
    case Variant::TLong: return value.payload.long32;
    case Variant::TULong: return value.payload.ulong32;
    case Variant::TLong64: return static_cast<double>(value.payload.long64);
    case Variant::TULong64: return static_cast<double>(value.payload.ulong64);
    // A text counts by its length: "abc" is 3.
    case Variant::TString: return value.payload.string->length();
    case Variant::TBool: return value.payload.boolean ? 1 : 0;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Concord

int SubformatConcord::Format(const Variant& value, String& out, const String* parts) {
    // Cleared so that a previous call's fallback never leaks into this one.
    pending_.remove();
    // Set before Choose, since Evaluate reads it.
    form_ = PluralForm(NumericValue(value));
    // When nothing applies, pending_ holds the last branch's text; the length is answered even
    // then.
    if (!Choose(value, out, parts[StylePart])) out.append(pending_);
    return out.length();
}

bool SubformatConcord::Evaluate(const Variant&, String& out, String branch[3]) {
    // The relation is ignored: with rule 0 the value 3 has form 1 and picks the branch whose limit
    // is 1.
    if (Limit(branch[LimitField]) == form_) {
        out.append(branch[TextField]);
        return true;
    }
    pending_ = branch[TextField];
    return false;
}

int SubformatConcord::PluralForm(double x) {
    if (PluralRule() != 0) return x == 1 ? 0 : 1;
    // Rule 0 worked through: 21 ends in 1, giving 0; 12 falls in 5 to 20, giving 2; 104 gives 4,
    // so 1; 2.5 is not whole, so 1.
    if (x != std::floor(x)) return 1;
    // Doubles throughout: no value, however large, is narrowed to an int.
    const double n = std::fmod(std::fabs(x), 100);
    if (n >= 5 && n <= 20) return 2;
    const double last = std::fmod(n, 10);
    if (last == 1) return 0;
    if (last >= 2 && last <= 4) return 1;
    return 2;
}

int PluralRule() {
    // An entry that was never loaded reads like one without a number.
    const char* text = Common::CatalogueNarrowText(PluralRuleEntry);
    // The entry's text is read as a base-10 number; no entry counts as rule 0.
    return text ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0;
}

}  // namespace Processor
