// What the size and error format tests share: en-US number settings through
// the layer, the build's message catalogue in the core's table, and the
// units of a text as 8-bit characters.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/base/string.h"
#include "core/format/format_handler.h"
#include "tests/core/locale_layer_fixture.h"
#include "tests/core/message_table_fixture.h"
#include "tests/support/test_paths.h"

namespace fixtures {

inline std::string Narrow(const Processor::String& text) {
    std::string bytes;
    for (int32_t i = 0; i < text.length(); ++i) bytes += static_cast<char>(text[i]);
    return bytes;
}

class CatalogueAndLocale : public testing::Test {
protected:
    TableLocaleLayer layer_;
    MessageTableFill table_{BuildCatalogue()};
};

}  // namespace fixtures
