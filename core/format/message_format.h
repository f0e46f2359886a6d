// Message formatting: patterns with numbered placeholders {n}, {n,type},
// {n,type,style} and {n,type,style,extra}.
//
// The type keyword selects a subformat from the formatter's registry; a
// placeholder without a type goes to the default rendering.  U+F800 toggles
// literal text.  Patterns never fail: a missing argument leaves {n} as
// written, an unknown keyword adds nothing.  Conversion errors of the
// arguments propagate.
#pragma once

#include <map>
#include <memory>

#include "core/format/subformat.h"
#include "core/objects/variant.h"

namespace Processor {

class NumberFormat;
class DateFormat;

class MessageFormat {
public:
    // Appends the formatted pattern to out; answers out's length.
    virtual int Format(String& out, const String& pattern, const Variant* args, int count) = 0;
    virtual ~MessageFormat() = default;
    // The formatted text copied into buffer only when it fits in capacity
    // units (a NUL follows when there is room); answers the text's length.
    virtual int FormatToBuffer(wchar_t* buffer, int capacity, const wchar_t* pattern, int patternLength,
                               const Variant* args, int count) = 0;

    int Format(String& out, const String& pattern, const Variant& arg);
    int Format(String& out, const String& pattern, const Variant& first, const Variant& second);
};

// The rendering of a placeholder that names no type.
class SubformatSimple : public SubformatBase {
public:
    SubformatSimple();
    ~SubformatSimple() override;
    int Format(const Variant& value, String& out, const String* parts) override;

private:
    String Rendering(const Variant& value);
    String NumberText(const Variant& value);
    String DateText(double time);

    std::unique_ptr<NumberFormat> numberFormat_;  // created on first need
    std::unique_ptr<DateFormat> dateFormat_;      // created on first need
};

// Holds per-call state in some subformats: one thread at a time.
class MessageFormatImpl : public MessageFormat {
public:
    MessageFormatImpl();
    ~MessageFormatImpl() override;
    MessageFormatImpl(const MessageFormatImpl&) = delete;
    MessageFormatImpl& operator=(const MessageFormatImpl&) = delete;

    using MessageFormat::Format;
    int Format(String& out, const String& pattern, const Variant* args, int count) override;
    int FormatToBuffer(wchar_t* buffer, int capacity, const wchar_t* pattern, int patternLength, const Variant* args,
                       int count) override;

    // Takes ownership; the subformat registered under keyword before goes.
    void SetSubformat(const String& keyword, SubformatBase* subformat);
    void SetSubformat(const String& keyword, std::unique_ptr<SubformatBase> subformat);

private:
    void FormatPlaceholder(String& out, const String* parts, int partCount, const Variant* args, int count);
    SubformatBase* Fallback();

    std::map<String, std::unique_ptr<SubformatBase>> registry_;
    std::unique_ptr<SubformatSimple> fallback_;
};

// A new formatter, null when memory runs out.
MessageFormatImpl* CreateMessageFormat();

// Formats with a formatter of its own; the empty text when none can be made.
String FormatMessage(const String& pattern, const Variant* args, int count);
String FormatMessage(const String& pattern, const Variant& arg);
String FormatMessage(const String& pattern, const Variant& first, const Variant& second);

// The interfaces through which the default rendering names an interface
// argument.  The system implements none of them.
constexpr uint32_t NamedObjectId = 0x9CF3BDE6;
constexpr uint32_t PropertyValueId = 0x9B0849E6;

// An object with a type name and named properties.
class NamedObject : public virtual RefObject {
public:
    virtual std::string TypeName() = 0;
    // The property's root with one reference for the caller, or null.
    virtual InterfaceRoot* Property(const std::string& name, int flags) = 0;
};

// The value of one property.
class PropertyValue : public virtual RefObject {
public:
    virtual Variant* GetValue(Variant* out) = 0;
};

}  // namespace Processor
