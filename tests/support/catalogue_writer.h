// Writes message catalogues in the launcher's format, for tests.
#pragma once

#include <map>
#include <string>

namespace fixtures {

// One catalogue text: UTF-16 (stored NUL-terminated UTF-16LE) or 8-bit.
struct CatalogueText {
    std::u16string wide;
    std::string narrow;
    bool is_narrow = false;

    CatalogueText(const char16_t* text) : wide(text) {}
    static CatalogueText Narrow(std::string text);
};

// count, text size, one offset per entry, then the text block; entries that
// are not given share one empty text.  `count` is what the header says and
// how many offsets follow.
std::string WriteCatalogue(const std::map<int, CatalogueText>& entries, unsigned count = 984);

}  // namespace fixtures
