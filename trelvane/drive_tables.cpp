/*
 * Holds the two built-in lists and answers whether a drive's name should be drawn red or green.
 * Both lookups use the same linear, exact comparison over a fixed array. name_colour combines
 * them, so a name turns red only when its model is in update_models and its revision is absent
 * from current_revisions.
 */
#include "trelvane/drive_tables.h"

#include <algorithm>

namespace trelvane {

const std::array<const char*, 39> update_models = {
    "WQ1601223AB",   "WQ1601223KS",   "WQ2002514AB",   "WQ2002514KS",   "WQ2502710AB",   "WQ2502710LX",
    "WQ3200811AS",   "WQ3200811KS",   "WQ4000932AS",   "WQ4000932LX",   "WQ5001043AS",   "WQ5001043KS",
    "WQ6401150AS",   "WQ7501260AS",   "WQ8001371AS",   "WQ10001482AS",  "WQ10001482KS",  "WQ12001593AS",
    "WQ15001604AS",  "WQ15001604LX",  "WQ20001715AS",  "WQ20001715KS",  "WQ25001826AS",  "WQ30001937AS",
    "WQ30001937LX",  "WQ40002048AS",  "WQM1604110RT",  "WQM2504221RT",  "WQM3204332RT",  "WQM5004443RT",
    "WQM5004443NS",  "WQM7504554RT",  "WQM10004665RT", "WQM10004665NS", "WQM15004776RT", "WQM20004887RT",
    "WQM20004887NS", "WQM30004998RT", "WQM40005009RT",
};

const std::array<const char*, 19> current_revisions = {
    "KA3C", "KA4B", "KB2Z", "KC07", "LM1D", "LM2E", "LN30", "MP1F", "MP2G", "MQ4H",
    "NR11", "NR2J", "PS3K", "PT04", "RV1L", "RV1L", "SW2M", "TX05", "ZD",
};

namespace {

// Works for either table size. Comparing a std::string with a const char* matches the whole text,
// so a prefix or a different case never counts.
template <std::size_t Size>
bool listed(const std::array<const char*, Size>& table, const std::string& text) {
    return std::any_of(table.begin(), table.end(), [&text](const char* entry) { return text == entry; });
}

}  // namespace

bool is_update_model(const std::string& model) { return listed(update_models, model); }

bool is_current_revision(const std::string& revision) { return listed(current_revisions, revision); }

COLORREF name_colour(const std::string& model, const std::string& revision) {
    // For example, model "WQ1601223AB" with revision "KA3C" is green, and the same model with an
    // empty or unlisted revision is red. A model that is not listed is green whatever its
    // revision.
    return is_update_model(model) && !is_current_revision(revision) ? kRedName : kGreenName;
}

}  // namespace trelvane
