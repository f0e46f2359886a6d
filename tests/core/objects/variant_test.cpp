/*
 * Checks Variant's conversions, error texts, shared payloads, string pooling and interface
 * lookups. Make sets the tag and writes one payload member directly, so a test can pair any tag
 * with any payload, and the variant then releases that payload like one it made itself. The
 * interface tests reach a Provider directly, through a FakeRoot's Query or through a Descriptor's
 * Cast, and then require every counted object to be back at one reference.
 */
#include <gtest/gtest.h>
#include <unicode/uclean.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/objects/variant.h"
#include "tests/core/locale_layer_fixture.h"
#include "tests/core/message_table_fixture.h"
#include "tests/support/test_paths.h"

namespace Processor {
namespace {

// Casts each unit of the String to char, so only ASCII text survives intact; every text compared
// here is ASCII.
std::string Narrow(const String& text) {
    std::string bytes;
    for (int32_t i = 0; i < text.length(); ++i) bytes += static_cast<char>(text[i]);
    return bytes;
}

// No Variant constructor runs, so whatever reference or allocation the setter puts in the payload
// becomes the variant's to release, as the binary destroyed by its first ToString shows.
template <class Set>
Variant Make(Variant::Type tag, Set set) {
    Variant value;
    value.tag = tag;
    set(value.payload);
    return value;
}

Variant ULong(uint32_t n) {
    return Make(Variant::TULong, [n](Variant::Payload& p) { p.ulong32 = n; });
}
Variant ULong64(uint64_t n) {
    return Make(Variant::TULong64, [n](Variant::Payload& p) { p.ulong64 = n; });
}
Variant Long64(int64_t n) {
    return Make(Variant::TLong64, [n](Variant::Payload& p) { p.long64 = n; });
}
Variant Number(Variant::Type tag, double n) {
    return Make(tag, [n](Variant::Payload& p) { p.number = n; });
}
Variant Bool(bool b) {
    return Make(Variant::TBool, [b](Variant::Payload& p) { p.boolean = b; });
}
// The payload comes from Variant::Allocator and converts as text, so "7" gives 7.0 and "x" fails
// with a TString message.
Variant Identifier(const char* text) {
    return Make(Variant::TIdentifier,
                [text](Variant::Payload& p) { p.identifier = Variant::Allocator::AllocIdentifier(text); });
}

// Points its data at the caller's bytes and raises a flag when destroyed, so a test sees the
// moment the block's last reference goes.
class CountedBinary : public Variant::Binary {
public:
    CountedBinary(const uint8_t* bytes, uint32_t size, bool* destroyed) : destroyed_(destroyed) {
        data = bytes;
        length = size;
    }
    ~CountedBinary() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

// Adds no reference: the one the new block starts with passes to the variant, which then holds the
// only one.
Variant BinaryOf(Variant::Binary* block) {
    return Make(Variant::TBinary, [block](Variant::Payload& p) { p.binary = block; });
}

// The errors' patterns come from the message catalogue.
class VariantConversion : public testing::Test {
protected:
    static std::string Catalogue() {
        std::string bytes;
        EXPECT_TRUE(fixtures::ReadFile(fixtures::MessageCataloguePath(), bytes));
        return bytes;
    }
    // Members are built in declaration order, so the catalogue table exists before the locale
    // layer.
    fixtures::MessageTableFill table_{Catalogue()};
    fixtures::TableLocaleLayer layer_;
};

TEST_F(VariantConversion, ToDoubleByTag) {
    EXPECT_EQ(ULong(0xFFFFFFFF).ToDouble(), 4294967295.0);
    EXPECT_EQ(ULong64(1ull << 63).ToDouble(), 9223372036854775808.0);
    EXPECT_EQ(Long64(-3).ToDouble(), -3.0);
    EXPECT_EQ(Number(Variant::TDate, 12.5).ToDouble(), 12.5);
    EXPECT_EQ(Bool(true).ToDouble(), 1.0);
    // A trailing space is accepted while a leading one fails below; "0x1F" is read as hexadecimal
    // 31.
    EXPECT_EQ(Variant("42 ").ToDouble(), 42.0);
    EXPECT_EQ(Variant("0x1F").ToDouble(), 31.0);
    EXPECT_EQ(Identifier("7").ToDouble(), 7.0);
}

// Each case must throw Variant::Error whose text names the source type and value; a minus sign is
// rejected in text though Long64(-3) converts, an identifier is reported as TString, and an empty
// variant as TEmpty with "<void>".
TEST_F(VariantConversion, FailedConversionsThrowWithTheirText) {
    struct {
        Variant value;
        uint32_t code;
        const char* text;
    } cases[] = {
        {Variant("abc"), 0xF0001, "Failed to convert from TString(\"abc\") to TDouble."},
        {Variant("-5"), 0xF0001, "Failed to convert from TString(\"-5\") to TDouble."},
        {Variant(" 5"), 0xF0001, "Failed to convert from TString(\" 5\") to TDouble."},
        {Identifier("x"), 0xF0001, "Failed to convert from TString(\"x\") to TDouble."},
        {Variant(), 0xF0001, "Failed to convert from TEmpty(\"<void>\") to TDouble."},
    };
    for (const auto& c : cases) {
        try {
            c.value.ToDouble();
            ADD_FAILURE() << c.text;
        } catch (const Variant::Error& error) {
            EXPECT_EQ(error.Code(), c.code);
            // Every case expects the same tag, whatever the source type.
            EXPECT_EQ(error.Tag(), 0x511E870E2A7A70F8ull);
            EXPECT_EQ(Narrow(error.Text()), c.text);
        }
    }
}

TEST_F(VariantConversion, RequireTypeNamesBothTypes) {
    try {
        Variant("abc").RequireType(Variant::TLong);
        ADD_FAILURE();
    } catch (const Common::Error& error) {
        EXPECT_EQ(error.Code(), 0xF0002u);
        EXPECT_EQ(error.Tag(), 0x511E870E2A7A70FFull);
        EXPECT_EQ(Narrow(error.Text()), "Failed to get value of type TLong from variant value TString(\"abc\").");
    }
    // GetString demands the TString tag and does not convert, unlike ToString, which formats the
    // same kind of value as "1,234".
    EXPECT_THROW(ULong(1).GetString(), Variant::Error);
    EXPECT_EQ(Narrow(Variant("abc").GetString()), "abc");
}

TEST_F(VariantConversion, ToStringByTag) {
    const uint8_t bytes[] = {1, 2, 'x', 'y', 'z'};
    bool destroyed = false;
    Variant::Binary* two = new CountedBinary(bytes, 2, &destroyed);
    // Base64 of the bytes 1 and 2: sixteen bits need three characters, and one "=" pads the group
    // to four.
    EXPECT_EQ(Narrow(BinaryOf(two).ToString()), "AQI=");
    EXPECT_TRUE(destroyed);  // the variant held the only reference
    // The 32-bit and double forms are grouped and fixed at two decimals, the 64-bit forms are
    // plain digits across their whole range, and a zero date and an empty variant both give empty
    // text.
    struct {
        Variant value;
        const char* text;
    } cases[] = {
        {Number(Variant::TDate, 0.0), ""},
        {Bool(true), "true"},
        {Bool(false), "false"},
        {Variant(), ""},
        {Identifier("id"), "id"},
        {ULong(1234), "1,234"},
        {Number(Variant::TDouble, 2.5), "2.50"},
        {ULong64(12345678901234ull), "12345678901234"},
        {Long64(-1), "-1"},
        {Long64(INT64_MIN), "-9223372036854775808"},
        {ULong64(~0ull), "18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(c.value.ToString()), c.text) << c.text;

    // Lengths 0, 1, 3 and 5 map to expected entries 0 to 3: one byte pads with two "=", three fill
    // a group exactly, five pad with one.
    for (uint32_t length : {0u, 1u, 3u, 5u}) {
        bool gone = false;
        const std::string expected[] = {"", "AQ==", "AQJ4", "AQJ4eXo="};
        EXPECT_EQ(Narrow(BinaryOf(new CountedBinary(bytes, length, &gone)).ToString()), expected[length == 0   ? 0
                                                                                                 : length == 1 ? 1
                                                                                                 : length == 3 ? 2
                                                                                                               : 3]);
    }
    // A TVariant tag over an untouched payload has no text form and throws.
    EXPECT_THROW(Make(Variant::TVariant, [](Variant::Payload&) {}).ToString(), Variant::Error);
}

TEST_F(VariantConversion, CopiesShareCountedPayloads) {
    const uint8_t bytes[] = {9};
    bool destroyed = false;
    {
        // first, second and third share one block; reassigning third to text drops its share, and
        // the block dies once when the scope ends.
        Variant first = BinaryOf(new CountedBinary(bytes, 1, &destroyed));
        Variant second;
        second = first;
        second = second;  // self-assignment keeps the one reference
        Variant third(first);
        third = Variant("text");
        EXPECT_EQ(Narrow(third.GetString()), "text");
        EXPECT_EQ(first.payload.binary, second.payload.binary);
    }
    EXPECT_TRUE(destroyed);

    Common::Error error(1, 2, 0x40011);
    {
        Variant value = Make(Variant::TError, [&](Variant::Payload& p) {
            p.error = error.Record();
            // Make bypasses the constructors, so the payload's reference on the record is taken by
            // hand to match the one the variant gives back.
            __atomic_add_fetch(&p.error->count, 1, __ATOMIC_SEQ_CST);
        });
        Variant copy(value);
        EXPECT_EQ(copy.GetError().Record(), error.Record());
        // Three references: error's own, value's and copy's.
        EXPECT_EQ(error.Record()->count, 3);
    }
    EXPECT_EQ(error.Record()->count, 1);
}

TEST(VariantPools, KeepAtMostTenTexts) {
    {
        // At least twelve strings are freed when this block ends, more than the pool keeps, so it
        // is left full at PoolSize.
        std::vector<Variant> texts;
        for (int i = 0; i < 12; ++i) texts.emplace_back("pooled");
        std::vector<Variant> copies(texts.begin(), texts.end());
    }
    RefPointer<Variant::Allocator> pools = Singleton<Variant::Allocator>::Instance();
    EXPECT_EQ(pools->PooledStrings(), Variant::Allocator::PoolSize);
    // Drawing one string takes it from the pool; FreeString puts it back.
    String* reused = Variant::Allocator::AllocString(String("again"));
    EXPECT_EQ(pools->PooledStrings(), Variant::Allocator::PoolSize - 1);
    EXPECT_EQ(Narrow(*reused), "again");
    Variant::Allocator::FreeString(reused);
}

// ICU's allocator, answering null while a test asks it to.
std::atomic<bool> icuAllocationFails{false};
void* U_CALLCONV MaybeAllocate(const void*, size_t size) { return icuAllocationFails ? nullptr : std::malloc(size); }
void* U_CALLCONV MaybeReallocate(const void*, void* block, size_t size) {
    return icuAllocationFails ? nullptr : std::realloc(block, size);
}
void U_CALLCONV Free(const void*, void* block) { std::free(block); }

// A text payload that cannot be had is reported as out of memory, never
// left null for the next use to read.
TEST(VariantPools, TextThatCannotBeAllocatedReportsOutOfMemory) {
    // Runs in a child process, so the replaced ICU allocator and the drained pool cannot reach
    // other tests; the installation status is part of the final check, so a refused installation
    // prints no report.
    EXPECT_EXIT(
        {
            UErrorCode status = U_ZERO_ERROR;
            u_setMemoryFunctions(nullptr, &MaybeAllocate, &MaybeReallocate, &Free, &status);
            const Variant original("kept");
            std::vector<Variant> drained(Variant::Allocator::PoolSize + 1, original);  // no pooled string left
            int reported = 0;
            icuAllocationFails = true;
            try {
                // No pooled string is left, so this text needs a fresh ICU allocation, which
                // fails.
                Variant made("new");
            } catch (const Variant::Error& error) {
                reported += error.Code() == Common::OutOfMemoryRecord;
            }
            try {
                Variant copy(original);
            } catch (const Variant::Error& error) {
                reported += error.Code() == Common::OutOfMemoryRecord;
            }
            icuAllocationFails = false;
            std::fprintf(stderr, "%s\n", U_SUCCESS(status) && reported == 2 ? "out of memory" : "no report");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^out of memory");
}

// ---------------------------------------------------------------------------
// Interface payloads: a provider reached directly, through its root, or
// through a cast of the root's answer; every reference taken is given back.

class Provider : public ValueProvider {
public:
    // Records the requested type and copies the stored value, whatever its type, into out.
    Variant* GetValue(Variant* out, uint32_t wanted) override {
        asked = wanted;
        *out = value;
        return out;
    }
    Variant value;
    uint32_t asked = 0;
};

class Face : public RefObject {};

class FakeRoot : public InterfaceRoot {
public:
    void Query(InterfacePair* out, uint32_t id) override;
    InterfacePair answer{nullptr, nullptr};  // given with a reference, for ValueProviderId only
};

template <class Object>
class Descriptor : public InterfaceDescriptor {
public:
    Descriptor(uint32_t id, FakeRoot* root) : id_(id), root_(root) {}
    uint32_t InterfaceId() override { return id_; }
    // Gives castTo with an added reference only when the provider interface is asked for and
    // castTo is set; the caller then owns that reference.
    void Cast(InterfacePair* out, uint32_t id, void*) override {
        *out = {nullptr, nullptr};
        if (id == ValueProviderId && castTo.object) {
            castTo.descriptor->AddRef(castTo.object);
            *out = castTo;
        }
    }
    InterfaceRoot* Root(void*) override { return root_; }
    // A payload's copy adds a reference even for a null object.
    void AddRef(void* object) override {
        if (object) static_cast<Object*>(object)->AddRef();
    }
    void Release(void* object) override { static_cast<Object*>(object)->Release(); }
    InterfacePair castTo{nullptr, nullptr};

private:
    uint32_t id_;
    InterfaceRoot* root_;
};

// Hands out answer with a fresh reference only for ValueProviderId and a non-null object; anything
// else gets a null pair and no reference.
void FakeRoot::Query(InterfacePair* out, uint32_t id) {
    *out = {nullptr, nullptr};
    if (id != ValueProviderId || !answer.object) return;
    answer.descriptor->AddRef(answer.object);
    *out = answer;
}

// The variant releases its object through the descriptor when it dies, and Make runs no
// constructor, so the reference is taken here first.
Variant InterfaceValue(void* object, InterfaceDescriptor* descriptor) {
    descriptor->AddRef(object);
    return Make(Variant::TInterface, [&](Variant::Payload& p) { p.pair = {object, descriptor}; });
}

class VariantInterface : public VariantConversion {
protected:
    // Adopt keeps the reference each new object starts with, so every count begins at one and
    // ExpectBalanced can demand one again.
    RefPointer<FakeRoot> root_ = RefPointer<FakeRoot>::Adopt(new FakeRoot);
    RefPointer<Provider> provider_ = RefPointer<Provider>::Adopt(new Provider);
    RefPointer<Face> face_ = RefPointer<Face>::Adopt(new Face);
    Descriptor<FakeRoot> rootFace_{0x1234, root_.Get()};
    Descriptor<Provider> providerFace_{ValueProviderId, root_.Get()};
    Descriptor<Face> otherFace_{0x5555, root_.Get()};

    // Converted to the ValueProvider base first, so the void pointer carries that subobject's
    // address rather than the Provider's.
    void* ProviderObject() { return static_cast<ValueProvider*>(provider_.Get()); }
    void ExpectBalanced() {
        EXPECT_EQ(root_->Count(), 1);
        EXPECT_EQ(provider_->Count(), 1);
        EXPECT_EQ(face_->Count(), 1);
    }
};

TEST_F(VariantInterface, ValueComesFromTheProviderHoweverItIsReached) {
    provider_->value = Number(Variant::TDouble, 2.5);
    {
        const Variant direct = InterfaceValue(ProviderObject(), &providerFace_);
        EXPECT_EQ(direct.ToDouble(), 2.5);
        EXPECT_EQ(provider_->asked, static_cast<uint32_t>(Variant::TDouble));
    }
    ExpectBalanced();

    // The root's Query now answers the provider, so a variant over the root reaches it in two
    // steps.
    root_->answer = {ProviderObject(), &providerFace_};
    {
        const Variant throughRoot = InterfaceValue(root_.Get(), &rootFace_);
        EXPECT_EQ(throughRoot.ToDouble(), 2.5);
    }
    ExpectBalanced();

    // The root answers another face, which casts to the provider.
    root_->answer = {face_.Get(), &otherFace_};
    otherFace_.castTo = {ProviderObject(), &providerFace_};
    provider_->value = Variant("from a cast");
    {
        const Variant throughCast = InterfaceValue(root_.Get(), &rootFace_);
        EXPECT_EQ(Narrow(throughCast.ToString()), "from a cast");
        EXPECT_EQ(provider_->asked, static_cast<uint32_t>(Variant::TString));
        const Variant copy(throughCast);
        EXPECT_EQ(root_->Count(), 3);  // the payload's reference, the copy's and the test's
        // GetInterface gives the payload's own object, the root, with one more reference.
        RefPointer<RefObject> viaRoot = copy.GetInterface();
        EXPECT_EQ(viaRoot.Get(), static_cast<RefObject*>(root_.Get()));
        EXPECT_EQ(root_->Count(), 4);
    }
    ExpectBalanced();
}

TEST_F(VariantInterface, NoProviderOrAWrongAnswerThrows) {
    {
        const Variant none = InterfaceValue(root_.Get(), &rootFace_);
        try {
            none.ToDouble();
            ADD_FAILURE() << "no provider converted";
        } catch (const Variant::Error& error) {
            EXPECT_EQ(error.Code(), Common::ConversionFailed);
        }
        root_->answer = {ProviderObject(), &providerFace_};
        provider_->value = Variant("text, not a number");
        try {
            // The provider answers text when a double was asked, giving TypeMismatch rather than a
            // parse of the text.
            none.ToDouble();
            ADD_FAILURE() << "a text answer converted";
        } catch (const Variant::Error& error) {
            EXPECT_EQ(error.Code(), Common::TypeMismatch);
        }
        // A null object under a real descriptor: no text can be had, and GetInterface yields an
        // empty pointer.
        const Variant null = Make(Variant::TInterface, [&](Variant::Payload& p) { p.pair = {nullptr, &rootFace_}; });
        EXPECT_THROW(null.ToString(), Variant::Error);
        EXPECT_FALSE(null.GetInterface());
    }
    provider_->value = Variant();
    ExpectBalanced();
}

}  // namespace
}  // namespace Processor
