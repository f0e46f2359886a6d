// ATA IDENTIFY DEVICE sent through the disk drivers' SMART interface to every
// physical drive; each drive that answers becomes a row of the drive list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32.h"

namespace trelvane {

constexpr std::size_t kIdentifyBytes = 512;
using identify_words = std::array<std::uint16_t, kIdentifyBytes / 2>;

// The 256 little-endian words of an IDENTIFY block.
identify_words decode_identify(const unsigned char* block);

// Words `first` to `last` (inclusive) as text, each word's high byte first,
// ending at the first NUL; trailing white space is dropped, except that the
// first character always stays.
std::string ata_string(const identify_words& words, std::size_t first, std::size_t last);

struct identify_fields {
    std::string model;
    std::string serial;
    std::string revision;
};

identify_fields identify_texts(const identify_words& words);

class identify_reader {
public:
    // Asks the drives 0 to 31 and appends a row to `list` for each one that
    // answers; true when at least one did.
    bool query_drives(HWND list) const;

private:
    static bool read_identify(HANDLE drive, unsigned char (&block)[kIdentifyBytes]);
    static void add_drive_row(HWND list, const unsigned char (&block)[kIdentifyBytes]);
};

}  // namespace trelvane
