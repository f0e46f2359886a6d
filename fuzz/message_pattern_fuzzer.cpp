// The message pattern walk on any UTF-16 text (the input's bytes in pairs,
// little-endian).  Each placeholder renders as the formatter's missing
// argument does, with its parts kept, so that nested output feeds back into
// the walk's parts.
#include <cstdint>

#include "core/format/message_pattern.h"
#include "core/format/subformat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Processor::String pattern;
    for (size_t at = 0; at + 1 < size; at += 2) pattern.append(static_cast<UChar>(data[at] | data[at + 1] << 8));
    Processor::String out;
    int32_t position = 0;
    Processor::WalkPattern(out, pattern, position,
                           [](Processor::String& target, const Processor::String* parts, int partCount) {
                               if (partCount < 2 || partCount > Processor::PlaceholderPartCount) __builtin_trap();
                               target.append(parts[Processor::LiteralPart]).append(UChar('{'));
                               for (int part = Processor::ArgumentPart; part < partCount; ++part)
                                   target.append(parts[part]);
                               target.append(UChar('}'));
                           });
    if (position < pattern.length()) __builtin_trap();
    return 0;
}
