// Error records as display text: the message of one record, its code, its
// attributes and its Tag, and the whole cause chain as one text.
#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "core/format/subformat.h"

namespace Processor {

class Variant;

class ErrorFormat {
public:
    // Replaces out with the text of error; answers its length.  The base
    // writes nothing.
    virtual int Format(String&, const Common::Error&) { return 0; }
    virtual ~ErrorFormat() = default;
};

// The full text of the chain (ErrorFullText).
class ErrorFormatImpl : public ErrorFormat {
public:
    int Format(String& out, const Common::Error& error) override;
};

// The "error" placeholder; the style chooses the text: "full", "code",
// "tag", "message" or "field" (the attribute named by the extra part).
class SubformatError : public SubformatBase {
public:
    int Format(const Variant& value, String& out, const String* parts) override;
};

// The system's message for a Win32 error code, trimmed; empty for 0,
// "Unknown Win32 error" when the system has none.
String Win32ErrorText(uint32_t code);

// value through a number format of kind (NumberFormatKind), no minimum
// digits; empty when the format cannot be made.
String NumberText(int kind, const Variant& value);

// The attribute's value: a wide or narrow text (between '"' when quote is
// set), else the integer as "255 (0xFF)".  A null handle gives "0 (0x0)".
String ErrorFieldText(const Common::Error& error, const char* name, bool quote);

// The record's own text, else the system's message of a Win32 cause record,
// else the catalogue text of a file-system code, else empty.
String ErrorMessage(const Common::Error& error);

// ErrorMessage followed by " (0x<code>)".
String ErrorMessageWithCode(const Common::Error& error);

// ErrorMessageWithCode, one line per attribute, the Tag line, then the full
// text of each cause of the chain.
String ErrorFullText(const Common::Error& error);

}  // namespace Processor
