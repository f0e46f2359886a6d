/*
 * Checks the two drive tables and the name colour rule built on them. The first test sorts every
 * entry of update_models by its prefix and its digit-and-letter form and counts each kind, then
 * checks that current_revisions holds 18 distinct values of two shapes. The second test feeds
 * name_colour pairs built from each table's first entry and expects red for a listed model whose
 * revision is absent from the revision table.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "trelvane/drive_tables.h"

namespace trelvane {
namespace {

// Every character must pass the given <cctype> test, and an empty text passes. Taking each char as
// unsigned char keeps bytes above 127 in the range those functions accept.
bool all_of_class(const std::string& text, int (*is_class)(int)) {
    for (unsigned char c : text)
        if (!is_class(c)) return false;
    return true;
}

// WQ or WQM, seven or eight digits, two upper-case letters.
bool has_model_form(const std::string& model, const std::string& prefix) {
    if (model.compare(0, prefix.size(), prefix) != 0) return false;
    // The digits are what lies between the prefix and the last two characters. For WQ1601223AB
    // with prefix WQ that is 1601223, seven digits, and the suffix is AB.
    const std::string digits = model.substr(prefix.size(), model.size() - prefix.size() - 2);
    const std::string suffix = model.substr(model.size() - 2);
    return (digits.size() == 7 || digits.size() == 8) && all_of_class(digits, isdigit) &&
           all_of_class(suffix, isupper);
}

TEST(DriveTables, HoldTheModelAndRevisionForms) {
    int wq = 0, wqm = 0;
    for (const std::string model : update_models) {
        // WQM is tried first because a WQM model also begins with WQ. Read as a WQ model, its
        // digits would start with M and fail.
        if (has_model_form(model, "WQM"))
            ++wqm;
        else if (has_model_form(model, "WQ"))
            ++wq;
        else
            ADD_FAILURE() << "unexpected model " << model;
    }
    EXPECT_EQ(wq, 26);
    EXPECT_EQ(wqm, 13);

    // Duplicate entries collapse in the set, so 18 counts distinct revisions rather than table
    // entries.
    const std::set<std::string> distinct(current_revisions.begin(), current_revisions.end());
    EXPECT_EQ(distinct.size(), 18u);
    int four = 0, two = 0;
    for (const std::string& revision : distinct) {
        // A four-character revision is two capitals, a digit, then a letter or digit, as in KA3C.
        // The single two-character revision is two capitals.
        if (revision.size() == 4 && all_of_class(revision.substr(0, 2), isupper) &&
            isdigit(static_cast<unsigned char>(revision[2])) && isalnum(static_cast<unsigned char>(revision[3])))
            ++four;
        else if (revision.size() == 2 && all_of_class(revision, isupper))
            ++two;
        else
            ADD_FAILURE() << "unexpected revision " << revision;
    }
    EXPECT_EQ(four, 17);
    EXPECT_EQ(two, 1);
}

TEST(NameColour, RedOnlyForAListedModelWithAnUnlistedRevision) {
    // The first entries tie the cases to the tables: this model is listed and this revision is
    // current.
    const std::string model = update_models.front();
    const std::string revision = current_revisions.front();
    struct colour_case {
        std::string model, revision;
        COLORREF colour;
    } cases[] = {
        {model, "XX9Z", kRedName},
        {model, revision, kGreenName},
        {model, "", kRedName},
        {"wq" + model.substr(2), "XX9Z", kGreenName},  // letter case matters
        {model + " ", "XX9Z", kGreenName},             // trailing characters
        {"Pellory Pro", "XX9Z", kGreenName},           // a family name
        {model, revision + " ", kRedName},
    };
    // The pair is streamed into the failure message so that a failing row of the unlabelled table
    // can be named.
    for (const colour_case& c : cases)
        EXPECT_EQ(name_colour(c.model, c.revision), c.colour) << c.model << " / " << c.revision;
}

}  // namespace
}  // namespace trelvane
