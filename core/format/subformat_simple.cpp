/*
 * Renders a value as plain text chosen by its variant tag. Dates and numbers go through formats
 * that the object makes on first use and keeps for later calls, and strings and identifiers come
 * out as they stand. Errors go through the error format, and interfaces show their "Name"
 * property. Format appends that text and answers out's new length.
 */
#include "core/format/message_format.h"

#include <new>

#include "core/format/date_format.h"
#include "core/format/error_format.h"
#include "core/format/number_format.h"

namespace Processor {
namespace {

String OrUnknown(const String& text) { return text.isEmpty() ? String("<unknown>") : text; }

template <class Face>
RefPointer<Face> Query(InterfaceRoot& root, uint32_t id) {
    // Adopt takes over the reference that QueryInterface hands back, so the returned pointer holds
    // exactly one.
    return RefPointer<Face>::Adopt(static_cast<Face*>(QueryInterface(root, id)));
}

// A TString "Name" property as it stands, any other value as the object's
// type name in angle brackets; nothing when the property has no value.
String NamedObjectText(NamedObject& named) {
    RefPointer<InterfaceRoot> property = RefPointer<InterfaceRoot>::Adopt(named.Property("Name", 0));
    if (!property) return String();
    RefPointer<PropertyValue> provided = Query<PropertyValue>(*property, PropertyValueId);
    if (!provided) return String();
    Variant value;
    provided->GetValue(&value);
    // A TString name is used unchanged; a name of any other tag shows instead as the object's type
    // name inside angle brackets.
    if (value.tag == Variant::TString) return *value.payload.string;
    String text("<");
    text.append(icu::UnicodeString(named.TypeName().c_str())).append(UChar('>'));
    return text;
}

String InterfaceText(const Variant& value) {
    RefPointer<RefObject> root = value.GetInterface();
    RefPointer<NamedObject> named;
    // Only a non-null root is queried; a null one falls through to "<unknown interface>".
    if (root) named = Query<NamedObject>(*static_cast<InterfaceRoot*>(root.Get()), NamedObjectId);
    root.Reset();
    return named ? NamedObjectText(*named) : String("<unknown interface>");
}

String ErrorText(const Variant& value) {
    ErrorFormatImpl format;
    String text;
    format.Format(text, value.GetError());
    return text;
}

}  // namespace

SubformatSimple::SubformatSimple() = default;
SubformatSimple::~SubformatSimple() = default;

String SubformatSimple::NumberText(const Variant& value) {
    // The format is kept once made; if creation fails it is tried again on the next call, and
    // meanwhile the text stays empty, which Rendering shows as "<unknown>".
    if (!numberFormat_) numberFormat_.reset(CreateNumberFormat(Locale));
    String text;
    if (numberFormat_) numberFormat_->Format(text, value, 0);
    return text;
}

String SubformatSimple::DateText(double time) {
    // Style 0 is passed to the date-time format, which is likewise kept and retried while null.
    if (!dateFormat_) dateFormat_.reset(CreateDateTimeFormat(0));
    String text;
    if (dateFormat_) dateFormat_->Format(text, time);
    return text;
}

String SubformatSimple::Rendering(const Variant& value) {
    switch (value.tag) {
    case Variant::TDate: return OrUnknown(DateText(value.payload.number));
    case Variant::TDouble:
    case Variant::TLong:
    case Variant::TULong:
    case Variant::TLong64:
    case Variant::TULong64: return OrUnknown(NumberText(value));
    case Variant::TString: return *value.payload.string;
    case Variant::TIdentifier:
        return icu::UnicodeString(value.payload.identifier->c_str());  // ICU's default converter
    case Variant::TBool: return String(value.payload.boolean ? "true" : "false");
    case Variant::TBinary: return String("<binary data>");
    case Variant::TError: return ErrorText(value);
    case Variant::TEmpty: return String("<void>");
    case Variant::TInterface: return InterfaceText(value);
    // Any tag not listed above also shows as "<unknown>".
    default: return String("<unknown>");
    }
}

int SubformatSimple::Format(const Variant& value, String& out, const String*) {
    out.append(Rendering(value));
    return out.length();
}

}  // namespace Processor
