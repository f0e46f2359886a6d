/*
 * Builds a catalogue as one byte string: entry count, text-block size, one 32-bit offset per
 * entry, then the block of NUL-terminated texts. Entries missing from the map get offset 0, the
 * two zero bytes that start the block.
 */
#include "tests/support/catalogue_writer.h"

#include "tests/support/bytes.h"

namespace fixtures {

CatalogueText CatalogueText::Narrow(std::string text) {
    CatalogueText result(u"");
    result.narrow = std::move(text);
    result.is_narrow = true;
    return result;
}

std::string WriteCatalogue(const std::map<int, CatalogueText>& entries, unsigned count) {
    std::string block(2, '\0');  // the shared empty text, valid in both kinds
    std::string offsets;
    for (unsigned i = 0; i < count; ++i) {
        auto found = entries.find(static_cast<int>(i));
        if (found == entries.end()) {
            PutU32(offsets, 0);
            continue;
        }
        // Pads to an even offset so UTF-16 texts stay aligned: a narrow "ab" placed at 2 ends the
        // block at 5, so the next text starts at 6.
        if (block.size() % 2) block.push_back('\0');
        PutU32(offsets, static_cast<uint32_t>(block.size()));
        const CatalogueText& text = found->second;
        if (text.is_narrow) {
            block += text.narrow;
            block.push_back('\0');
        } else {
            for (char16_t unit : text.wide) PutU16(block, unit);
            PutU16(block, 0);
        }
    }
    std::string file;
    PutU32(file, count);
    PutU32(file, static_cast<uint32_t>(block.size()));
    return file + offsets + block;
}

}  // namespace fixtures
