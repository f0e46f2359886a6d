// The variant's checked access, type names and text conversions, which
// format texts and numbers and carry catalogue texts in their errors.
#include <memory>

#include "core/base/message_table.h"
#include "core/format/date_format.h"
#include "core/format/enum_table.h"
#include "core/format/message_format.h"
#include "core/format/number_format.h"
#include "core/format/size_format.h"
#include "core/objects/variant.h"

namespace Processor {

namespace {

constexpr uint32_t VariantModule = 0x511E870E;
constexpr uint32_t ConversionLocation = 0x2A7A70F8;
constexpr uint32_t TypeMismatchLocation = 0x2A7A70FF;
constexpr uint32_t ConversionPattern = 418;
constexpr uint32_t TypeMismatchPattern = 420;

// The formatters that the conversions share, built once per process.
class FormatersHolder : public RefObject {
public:
    FormatersHolder()
        : hex(CreateNumberFormat(Hex)),
          decimal(CreateNumberFormat(Simple)),
          locale(CreateNumberFormat(Locale)),
          size(CreateSizeFormat()) {}

    // Declared in creation order; destroyed in the reverse one.
    std::unique_ptr<NumberFormat> hex;
    std::unique_ptr<NumberFormat> decimal;
    std::unique_ptr<NumberFormat> locale;
    std::unique_ptr<SizeFormat> size;
};

RefPointer<FormatersHolder> Formatters() { return Singleton<FormatersHolder>::Instance(); }

// The short date and time of a TDate value, by a format made for the call.
String DateText(double value) {
    String text;
    std::unique_ptr<DateFormat> format(CreateDateTimeFormat(ShortDate));
    if (format) format->Format(text, value);
    return text;
}

// The text of value through format; empty when there is no format.
String FormatWith(NumberFormat* format, const Variant& value) {
    String text;
    if (format) format->Format(text, value, 0);
    return text;
}

String Base64(const Variant::Binary& block) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    String text;
    for (uint32_t i = 0; i < block.length; i += 3) {
        const uint32_t left = block.length - i;
        uint32_t group = static_cast<uint32_t>(block.data[i]) << 16;
        if (left > 1) group |= static_cast<uint32_t>(block.data[i + 1]) << 8;
        if (left > 2) group |= block.data[i + 2];
        for (uint32_t k = 0; k < 4; ++k) {
            const bool present = k <= left;
            text.append(static_cast<UChar>(present ? alphabet[(group >> (18 - 6 * k)) & 63] : '='));
        }
    }
    return text;
}

// A provider holds one reference, released by the caller.
ValueProvider* FindValueProvider(const InterfacePair& pair) {
    if (!pair.object) return nullptr;
    if (pair.descriptor->InterfaceId() == ValueProviderId) {
        auto* provider = static_cast<ValueProvider*>(pair.object);
        provider->AddRef();
        return provider;
    }
    InterfaceRoot* root = pair.descriptor->Root(pair.object);
    return root ? static_cast<ValueProvider*>(QueryInterface(*root, ValueProviderId)) : nullptr;
}

// A type's name as the TIdentifier argument of an error text.
Variant TypeNameArgument(uint32_t type) {
    Variant name;
    name.tag = Variant::TIdentifier;
    name.payload.identifier = Variant::Allocator::AllocIdentifier(Variant::TypeName(type));
    return name;
}

// The catalogue pattern formatted with three arguments; the value argument
// shows as its default placeholder text, so no conversion can throw here.
String ErrorText(uint32_t entry, const Variant& first, const Variant& second, const Variant& third) {
    const Variant args[] = {first, second, third};
    return FormatMessage(String(Common::CatalogueText(entry)), args, 3);
}

}  // namespace

// ---------------------------------------------------------------------------
// Accessors and errors.

void Variant::RequireType(Type type) const {
    if (tag != type) throw TypeMismatchError(*this, type);
}

String Variant::GetString() const {
    RequireType(TString);
    return *payload.string;
}

Common::Error Variant::GetError() const {
    RequireType(TError);
    return Common::Error(payload.error);
}

RefPointer<RefObject> Variant::GetInterface() const {
    if (tag == TEmpty) return {};
    RequireType(TInterface);
    if (!payload.pair.object) return {};
    return RefPointer<RefObject>(payload.pair.descriptor->Root(payload.pair.object));
}

std::string Variant::TypeName(uint32_t type) { return VariantTypeTable().ToName(static_cast<int>(type)); }

Variant::Error Variant::ConversionError(const Variant& source, Type target) {
    String text = ErrorText(ConversionPattern, TypeNameArgument(source.tag), source, TypeNameArgument(target));
    return Error(ConversionLocation, VariantModule, Common::ConversionFailed, AsWide(text.getTerminatedBuffer()));
}

Variant::Error Variant::TypeMismatchError(const Variant& value, Type requested) {
    String text = ErrorText(TypeMismatchPattern, TypeNameArgument(requested), TypeNameArgument(value.tag), value);
    return Error(TypeMismatchLocation, VariantModule, Common::TypeMismatch, AsWide(text.getTerminatedBuffer()));
}

// ---------------------------------------------------------------------------
// Conversions.

Variant Variant::ProvidedValue(Type type) const {
    ValueProvider* found = FindValueProvider(payload.pair);
    if (!found) throw ConversionError(*this, type);
    RefPointer<ValueProvider> provider = RefPointer<ValueProvider>::Adopt(found);
    Variant value;
    provider->GetValue(&value, type);
    value.RequireType(type);
    return value;
}

double Variant::ToDouble() const {
    switch (tag) {
    case TDate:
    case TDouble: return payload.number;
    case TLong: return payload.long32;
    case TULong: return payload.ulong32;
    case TLong64: return static_cast<double>(payload.long64);
    case TULong64: return static_cast<double>(payload.ulong64);
    case TString: {
        double value;
        if (ParseNumber(*payload.string, &value)) return value;
        throw ConversionError(*this, TDouble);
    }
    case TIdentifier: return Variant(payload.identifier->c_str()).ToDouble();
    case TBool: return payload.boolean ? 1.0 : 0.0;
    case TInterface: return ProvidedValue(TDouble).payload.number;
    default: throw ConversionError(*this, TDouble);
    }
}

// A sign or a leading '.' never parses; trailing white space is accepted
// (the number stops at it), leading white space is not.
bool Variant::ParseNumber(const String& text, double* out) {
    String trimmed(text);
    trimmed.trim();
    if (trimmed.isEmpty() || trimmed[0] < '0' || trimmed[0] > '9') return false;
    RefPointer<FormatersHolder> formatters = Formatters();
    int position = 0;
    if (formatters->decimal) {
        *out = formatters->decimal->Parse(text, &position);
        if (position == trimmed.length()) return true;
    }
    if (!formatters->size) return false;
    *out = formatters->size->Parse(text, &position);
    return position == trimmed.length();
}

String Variant::ToString() const {
    switch (tag) {
    case TDate:
        if (payload.number == 0.0) return String();
        return DateText(payload.number);
    case TDouble:
    case TLong:
    case TULong: return FormatWith(Formatters()->locale.get(), *this);
    case TLong64:
    case TULong64: {
        // Decimal digits as the simple format writes them, but with a sign.
        String text;
        SignedDecimal64(text, *this, 0);
        return text;
    }
    case TString: return *payload.string;
    case TIdentifier: return String(payload.identifier->c_str());
    case TBool: return String(payload.boolean ? "true" : "false");
    case TBinary: return Base64(*payload.binary);
    case TEmpty: return String();
    case TInterface: return ProvidedValue(TString).GetString();
    default: throw ConversionError(*this, TString);
    }
}

}  // namespace Processor
