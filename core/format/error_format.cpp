/*
 * Turns Common::Error values into text: messages, each record's attribute lines and tag, whole
 * cause chains, and the styles of the "error" placeholder. ErrorMessage uses the record's own text
 * first, else the system text for Win32 errors or the file-error text for the file-system code
 * range. ErrorFullText joins one AppendRecordText per record of the chain, each listing the fields
 * named by GetFieldNames with values from ErrorFieldText. SubformatError picks a style from
 * ErrorStyles by the name in its style part.
 */
#include "core/format/error_format.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/format/number_format.h"
#include "core/objects/variant.h"
#include "platform/win32.h"

namespace Processor {
namespace {

constexpr DWORD SystemMessageFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
constexpr DWORD UserDefaultLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);

constexpr uint32_t FirstFileSystemCode = 0x40000;
constexpr uint32_t LastFileSystemCode = 0x4FFFF;

// Sets the 64-bit payload directly under the given tag, so the same bits can be presented as
// TLong64 or as TULong64.
Variant Integer64(Variant::Type tag, uint64_t bits) {
    Variant value;
    value.tag = tag;
    value.payload.ulong64 = bits;
    return value;
}

String HexText(const Variant& value) { return String(u"0x") + NumberText(Hex, value); }

String Quoted(const String& value, bool quote) {
    // An empty value stays unquoted even when quote is set.
    if (value.isEmpty() || !quote) return value;
    return String(u"\"") + value + u'"';
}

// "255 (0xFF)": the user's number, then its hexadecimal form.
String IntegerFieldText(uint64_t bits) {
    const Variant value = Integer64(Variant::TLong64, bits);
    return NumberText(Locale, value) + u" (" + HexText(value) + u")";
}

// "\n    name = value" for each attribute, with a ',' between them.
void AppendFields(String& text, const Common::Error& error) {
    const Common::ErrorRecord* record = error.Record();
    const char* names = record ? record->routines->GetFieldNames(record) : nullptr;
    if (!names || !*names) return;
    const std::string list(names);
    // find gives npos when no comma is left and min clamps it to the size, so the last name runs
    // to the end; "ErrorValue,EnumTypeName" yields two lines joined by one ','.
    for (size_t start = 0;;) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, comma - start);
        text += u"\n    ";
        text += String(name.c_str());
        text += u" = ";
        text += ErrorFieldText(error, name.c_str(), true);
        if (comma == list.size()) return;
        text += u',';
        start = comma + 1;
    }
}

// The lines of one record of a chain, without its causes.
void AppendRecordText(String& text, const Common::Error& error) {
    text += ErrorMessageWithCode(error);
    AppendFields(text, error);
    text += u"\n    Tag = ";
    text += HexText(Integer64(Variant::TULong64, error.Tag()));
}

// The styles of the "error" placeholder; extra is the placeholder's extra part.
struct ErrorStyle {
    const char* style;
    String (*text)(const Common::Error& error, const String& extra);
};

// Matched by exact name against the style part; an unknown style appends nothing and Format
// returns 0.
const ErrorStyle ErrorStyles[] = {
    {"full", [](const Common::Error& error, const String&) { return ErrorFullText(error); }},
    {"code", [](const Common::Error& error, const String&) { return HexText(Variant::ULong(error.Code())); }},
    {"tag",
     [](const Common::Error& error, const String&) { return HexText(Integer64(Variant::TULong64, error.Tag())); }},
    {"message", [](const Common::Error& error, const String&) { return ErrorMessage(error); }},
    {"field",
     [](const Common::Error& error, const String& extra) {
         // A copy supplies the NUL-terminated buffer without altering the caller's part; field
         // values here are not quoted, and a name with no narrow form looks up the empty name.
         String terminated(extra);
         const ScopedBuffer name(AsWide(terminated.getTerminatedBuffer()));
         return ErrorFieldText(error, name.Narrow() ? name.Narrow() : "", false);
     }},
};

}  // namespace

String Win32ErrorText(uint32_t code) {
    // Code 0 gives empty text without asking the system.
    if (code == 0) return String();
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the cast pointer, hence the LocalFree below; inserts are ignored because no
    // arguments are passed.
    const DWORD length = FormatMessageW(SystemMessageFlags, nullptr, code, UserDefaultLanguage,
                                        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    String text = length > 0 ? String(buffer, static_cast<int32_t>(length)) : String("Unknown Win32 error");
    if (buffer) LocalFree(buffer);
    text.trim();  // the system's messages end with a line break
    return text;
}

String NumberText(int kind, const Variant& value) {
    String text;
    std::unique_ptr<NumberFormat> format(CreateNumberFormat(kind));
    if (format) format->Format(text, value, 0);
    return text;
}

String ErrorFieldText(const Common::Error& error, const char* name, bool quote) {
    const Common::ErrorRecord* record = error.Record();
    // Without a record every field reads as the integer text of 0.
    if (!record) return IntegerFieldText(0);
    // Lookup order is wide, then narrow, then integer, so the integer field answers any name the
    // text lookups do not know.
    if (const wchar_t* wide = record->routines->GetWideField(record, name)) return Quoted(String(wide), quote);
    // An 8-bit attribute is the system's own text: ICU's default converter.
    if (const char* narrow = record->routines->GetNarrowField(record, name))
        return Quoted(String(icu::UnicodeString(narrow)), quote);
    return IntegerFieldText(record->routines->GetIntField(record, name));
}

String ErrorMessage(const Common::Error& error) {
    const String text = error.Text();
    if (!text.isEmpty()) return text;
    const uint32_t code = error.Code();
    if (code == Common::Win32) {
        const Common::ErrorRecord* record = error.Record();
        // A Win32 error's system code is stored in the record's "code" field.
        return Win32ErrorText(static_cast<uint32_t>(record->routines->GetIntField(record, "code")));
    }
    // The file-system range is 0x40000 to 0x4FFFF inclusive.
    if (code >= FirstFileSystemCode && code <= LastFileSystemCode) return FileErrorText(error);
    return String();
}

String ErrorMessageWithCode(const Common::Error& error) {
    return ErrorMessage(error) + u" (" + HexText(Variant::ULong(error.Code())) + u")";
}

// Written as a loop rather than by recursion, so a chain of any length fits
// the stack.
String ErrorFullText(const Common::Error& error) {
    String text;
    AppendRecordText(text, error);
    // Follows each cause's own cause until one is no error, putting each record on a new line.
    for (Common::Error cause = error.GetCause(); cause.IsError(); cause = cause.GetCause()) {
        text += u'\n';
        AppendRecordText(text, cause);
    }
    return text;
}

int ErrorFormatImpl::Format(String& out, const Common::Error& error) {
    out = ErrorFullText(error);
    // Returns the length of the whole text it replaced out with.
    return out.length();
}

// Appends to out rather than replacing it, and returns the length of all of out, not just the
// appended part.
int SubformatError::Format(const Variant& value, String& out, const String* parts) {
    const Common::Error error = value.GetError();
    for (const ErrorStyle& style : ErrorStyles) {
        if (parts[StylePart] == style.style) {
            out += style.text(error, parts[ExtraPart]);
            return out.length();
        }
    }
    return 0;
}

}  // namespace Processor
