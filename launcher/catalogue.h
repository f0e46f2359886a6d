// The message catalogue: count, text size, one offset per entry into the
// text block, then the block.  Loaded before main into the core's message
// table; the text block lives until exit.
#pragma once

#include <cstdint>
#include <memory>

constexpr char message_catalogue_name[] = "velmora_launcher.msg";

// Loads the catalogue `name` through the resource hook into `table`, which
// has `count` entries; the catalogue must have exactly that many.  Every
// offset must lie inside the text block, and a zeroed tail behind the block
// ends any text that the block does not end.  On failure the table is left
// as it was.
bool load_message_catalogue(const char* name, const void** table, uint32_t count,
                            std::unique_ptr<char[]>& block_holder);
