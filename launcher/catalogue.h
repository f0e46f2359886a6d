// The message catalogue: count, text size, one offset per entry into the
// text block, then the block.  Loaded before main into the core's message
// table; the text block lives until exit.
#pragma once

#include <cstdint>
#include <memory>

constexpr char message_catalogue_name[] = "velmora_launcher.msg";

// Zero bytes of ours behind the text block.  Three end every text that the
// block does not end, 8-bit or UTF-16, whatever the parity of its offset: a
// UTF-16 unit that starts on the block's last byte is followed by one made
// of the second and third zero.
constexpr uint32_t message_zero_tail = 3;

// Loads the catalogue `name` through the resource hook into `table`, which
// has `count` entries; the catalogue must have exactly that many.  An entry
// whose offset is the text size, or lies beyond it, gets an empty text (the
// zero tail).  On failure the table is left as it was.
bool load_message_catalogue(const char* name, const void** table, uint32_t count,
                            std::unique_ptr<char[]>& block_holder);
