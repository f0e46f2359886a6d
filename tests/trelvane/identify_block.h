// IDENTIFY DEVICE data as drives answer it, for the tests and the fuzzer's
// seeds.
#pragma once

#include <cstddef>
#include <string>

namespace trelvane_test {

// ATA text: two characters per word, the first in the high byte, padded.
inline void put_ata_text(std::string& block, std::size_t first_word, std::size_t words, const std::string& text,
                         char padding = ' ') {
    std::string padded = text;
    padded.resize(words * 2, padding);
    for (std::size_t i = 0; i < words; ++i) {
        block[2 * (first_word + i)] = padded[2 * i + 1];
        block[2 * (first_word + i) + 1] = padded[2 * i];
    }
}

inline std::string identify_block(const std::string& model, const std::string& serial, const std::string& revision) {
    std::string block(512, '\0');
    put_ata_text(block, 10, 10, serial);
    put_ata_text(block, 23, 4, revision);
    put_ata_text(block, 27, 20, model);
    return block;
}

}  // namespace trelvane_test
