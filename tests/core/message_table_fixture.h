// Fills the core's message table from a catalogue's bytes for the life of
// the object, the way the launcher's loader fills it at start-up.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/base/message_table.h"
#include "tests/support/bytes.h"
#include "tests/support/test_paths.h"

namespace fixtures {

// The catalogue that the build generated, as bytes.
inline std::string BuildCatalogue() {
    std::string bytes;
    EXPECT_TRUE(ReadFile(MessageCataloguePath(), bytes));
    return bytes;
}

class MessageTableFill {
public:
    explicit MessageTableFill(const std::string& catalogue) {
        const uint32_t count = GetU32(catalogue, 0);
        const size_t blockStart = 8 + 4 * size_t{count};
        block_ = catalogue.substr(blockStart);
        for (uint32_t i = 0; i < count && i < message_table_size; ++i)
            message_table[i] = block_.data() + GetU32(catalogue, 8 + 4 * size_t{i});
    }
    ~MessageTableFill() {
        for (const void*& entry : message_table) entry = nullptr;
    }
    MessageTableFill(const MessageTableFill&) = delete;
    MessageTableFill& operator=(const MessageTableFill&) = delete;

private:
    std::string block_;
};

}  // namespace fixtures
