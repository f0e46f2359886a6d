// Control requests: the one extensible operation of every file-system object.
//
// A request is a record whose first field is a four-letter code; the fields
// after it belong to the code and carry both its inputs and the places where
// the answer is written.  Each request record of a code derives from
// control_request so that its code sits first, as the receiving class
// expects when it reads the record.
#pragma once

#include <cstdint>

// Packs four ASCII letters with the first in the lowest byte, so that the
// code's bytes in memory read in order ("SPWD" is 0x44575053).
constexpr uint32_t four_letter_code(const char (&letters)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(letters[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(letters[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(letters[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(letters[3])) << 24;
}

namespace control_code {
constexpr uint32_t set_credentials = four_letter_code("SPWD");
constexpr uint32_t get_system_path = four_letter_code("GSYP");
constexpr uint32_t get_nocache_dir = four_letter_code("NCDR");
constexpr uint32_t get_disk_offset = four_letter_code("GSEC");
constexpr uint32_t device_io_control = four_letter_code("WIOC");
constexpr uint32_t query_allocated_ranges = four_letter_code("ALCM");
constexpr uint32_t set_file_times = four_letter_code("SFTM");
constexpr uint32_t set_compression = four_letter_code("CMPR");
constexpr uint32_t rename_at_reboot = four_letter_code("PDRN");
constexpr uint32_t get_file_system_name = four_letter_code("GFST");
constexpr uint32_t backup_item = four_letter_code("BKUP");
constexpr uint32_t restore_item = four_letter_code("RSTR");
constexpr uint32_t set_security_blob = four_letter_code("SRSQ");
constexpr uint32_t set_encryption = four_letter_code("CRPT");
constexpr uint32_t get_security_blob = four_letter_code("GRSQ");
}  // namespace control_code

static_assert(control_code::set_credentials == 0x44575053, "first letter in the lowest byte");

struct control_request {
    uint32_t code;
};
