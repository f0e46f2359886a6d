// The tagged value that carries message arguments and the numbers, texts
// and errors that the formats take.
//
// A variant owns its payload: texts come from small process-wide pools,
// errors and binary blocks are counted, and an interface payload is counted
// through its descriptor.  Conversions throw Variant::Error.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/error.h"
#include "core/base/string.h"
#include "core/objects/object.h"
#include "core/objects/singleton.h"

namespace Processor {

class Variant;

// The contract of an interface payload's descriptor, in slot order.
class InterfaceDescriptor;

struct InterfacePair {
    void* object;
    InterfaceDescriptor* descriptor;
};

// What an interface's root object answers: the object's pair for another
// interface, without adding a reference to the root.
class InterfaceRoot : public RefObject {
public:
    virtual void Query(InterfacePair* out, uint32_t interfaceId) = 0;
};

class InterfaceDescriptor {
public:
    virtual ~InterfaceDescriptor() = default;
    virtual uint32_t InterfaceId() = 0;
    virtual void Cast(InterfacePair* out, uint32_t interfaceId, void* object) = 0;
    virtual InterfaceRoot* Root(void* object) = 0;
    virtual void AddRef(void* object) = 0;
    virtual void Release(void* object) = 0;
};

// The root's object for interface `interfaceId`, holding one reference;
// an answer of another interface is cast to the wanted one.  Null when the
// root has none.
void* QueryInterface(InterfaceRoot& root, uint32_t interfaceId);

constexpr uint32_t ValueProviderId = 0xA8C08C89;

// An object that gives its value as a variant of a wanted type.
class ValueProvider : public virtual RefObject {
public:
    virtual Variant* GetValue(Variant* out, uint32_t wantedType) = 0;
};

class Variant {
public:
    enum Type : uint32_t {
        TDate,  // milliseconds since 1970-01-01 00:00 UTC
        TDouble,
        TLong,
        TULong,
        TString,
        TLong64,
        TULong64,
        TInterface,
        TBinary,
        TIdentifier,
        TBool,
        TVariant,  // not in use; every conversion fails
        TError,
        TEmpty,
    };

    // The block behind TBinary.
    class Binary : public RefObject {
    public:
        uint32_t length = 0;
        const uint8_t* data = nullptr;
    };

    class Error : public Common::Error {
    public:
        using Common::Error::Error;
    };

    // The pools of text payloads (10 of each kind).
    class Allocator : public RefObject, public ProtectedObject {
    public:
        static constexpr int32_t PoolSize = 10;

        Allocator() = default;
        ~Allocator() override;

        static String* AllocString(const String& text);
        static void FreeString(String* text);
        static std::string* AllocIdentifier(const std::string& text);
        static void FreeIdentifier(std::string* text);

        int32_t PooledStrings() const { return stringCount_; }
        int32_t PooledIdentifiers() const { return identifierCount_; }

    private:
        template <class Text>
        Text* Take(Text** pool, int32_t& count);
        template <class Text>
        bool Keep(Text* text, Text** pool, int32_t& count);

        int32_t stringCount_ = 0;
        int32_t identifierCount_ = 0;
        String* strings_[PoolSize] = {};
        std::string* identifiers_[PoolSize] = {};
    };

    union Payload {
        double number;  // TDate, TDouble
        int32_t long32;
        uint32_t ulong32;
        int64_t long64;
        uint64_t ulong64;
        String* string;
        std::string* identifier;
        InterfacePair pair;  // TInterface
        Binary* binary;
        bool boolean;
        Common::ErrorRecord* error;
    };

    Variant() : tag(TEmpty) { payload.ulong64 = 0; }
    // The bytes widened one to one, as a TString.
    explicit Variant(const char* text);
    Variant(const Variant& other);
    Variant& operator=(const Variant& other);
    ~Variant();

    // Numeric values, which own nothing.
    static Variant Long(int32_t value) { return Numeric(TLong, &Payload::long32, value); }
    static Variant ULong(uint32_t value) { return Numeric(TULong, &Payload::ulong32, value); }
    static Variant Double(double value) { return Numeric(TDouble, &Payload::number, value); }

    // Checked access, type names and conversions.  Their errors carry
    // catalogue texts that the formats write, so they are defined with the
    // formats (core/format/variant_conversions.cpp), as is ProvidedValue.
    void RequireType(Type type) const;
    String GetString() const;
    Common::Error GetError() const;
    RefPointer<RefObject> GetInterface() const;
    static std::string TypeName(uint32_t type);

    double ToDouble() const;
    String ToString() const;
    static bool ParseNumber(const String& text, double* out);

    static Error ConversionError(const Variant& source, Type target);
    static Error TypeMismatchError(const Variant& value, Type requested);

    Payload payload;
    Type tag;

private:
    template <class Field>
    static Variant Numeric(Type type, Field Payload::*field, Field value) {
        Variant result;
        result.tag = type;
        result.payload.*field = value;
        return result;
    }
    void Release();
    void Share();
    // The value that an interface payload's value provider gives as type.
    Variant ProvidedValue(Type type) const;
};

static_assert(sizeof(void*) != 4 || sizeof(Variant) == 16, "an 8-byte payload and a 32-bit tag");

}  // namespace Processor
