// Shared by the message formatting tests: the catalogue and en-US settings
// of the format tests, variants of any tag, and formatting into UTF-16 text
// that compares directly with u"" literals.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format/message_format.h"
#include "tests/core/format/size_error_format_fixture.h"

namespace fixtures {

inline std::u16string Units(const Processor::String& text) {
    return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

// A UTF-16 literal as UTF-8, for failure messages.
inline std::string Printable(const char16_t* text) {
    std::string bytes;
    return icu::UnicodeString(text).toUTF8String(bytes);
}

// A variant of any numeric tag from its payload bits.
inline Processor::Variant Value(Processor::Variant::Type tag, uint64_t bits) {
    Processor::Variant value;
    value.tag = tag;
    value.payload.ulong64 = bits;
    return value;
}

inline Processor::Variant Number(Processor::Variant::Type tag, double number) {
    Processor::Variant value;
    value.tag = tag;
    value.payload.number = number;
    return value;
}

inline Processor::Variant Identifier(const char* text) {
    Processor::Variant value;
    value.tag = Processor::Variant::TIdentifier;
    value.payload.identifier = Processor::Variant::Allocator::AllocIdentifier(text);
    return value;
}

inline Processor::Variant Text(const char16_t* text) {
    Processor::Variant value;
    value.tag = Processor::Variant::TString;
    value.payload.string = Processor::Variant::Allocator::AllocString(icu::UnicodeString(text));
    return value;
}

class MessageFormatting : public CatalogueAndLocale {
protected:
    static std::u16string Format(const char16_t* pattern, const std::vector<Processor::Variant>& args = {}) {
        return Units(
            Processor::FormatMessage(icu::UnicodeString(pattern), args.data(), static_cast<int>(args.size())));
    }
};

}  // namespace fixtures
