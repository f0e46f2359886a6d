#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objects/variant.h"
#include "tests/core/locale_layer_fixture.h"
#include "tests/core/message_table_fixture.h"
#include "tests/support/test_paths.h"

namespace Processor {
namespace {

std::string Narrow(const String& text) {
    std::string bytes;
    for (int32_t i = 0; i < text.length(); ++i) bytes += static_cast<char>(text[i]);
    return bytes;
}

template <class Set>
Variant Make(Variant::Type tag, Set set) {
    Variant value;
    value.tag = tag;
    set(value.payload);
    return value;
}

Variant ULong(uint32_t n) { return Make(Variant::TULong, [n](Variant::Payload& p) { p.ulong32 = n; }); }
Variant ULong64(uint64_t n) { return Make(Variant::TULong64, [n](Variant::Payload& p) { p.ulong64 = n; }); }
Variant Long64(int64_t n) { return Make(Variant::TLong64, [n](Variant::Payload& p) { p.long64 = n; }); }
Variant Number(Variant::Type tag, double n) { return Make(tag, [n](Variant::Payload& p) { p.number = n; }); }
Variant Bool(bool b) { return Make(Variant::TBool, [b](Variant::Payload& p) { p.boolean = b; }); }
Variant Identifier(const char* text) {
    return Make(Variant::TIdentifier, [text](Variant::Payload& p) { p.identifier = Variant::Allocator::AllocIdentifier(text); });
}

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
    fixtures::MessageTableFill table_{Catalogue()};
    fixtures::TableLocaleLayer layer_;
};

TEST_F(VariantConversion, ToDoubleByTag) {
    EXPECT_EQ(ULong(0xFFFFFFFF).ToDouble(), 4294967295.0);
    EXPECT_EQ(ULong64(1ull << 63).ToDouble(), 9223372036854775808.0);
    EXPECT_EQ(Long64(-3).ToDouble(), -3.0);
    EXPECT_EQ(Number(Variant::TDate, 12.5).ToDouble(), 12.5);
    EXPECT_EQ(Bool(true).ToDouble(), 1.0);
    EXPECT_EQ(Variant("42 ").ToDouble(), 42.0);
    EXPECT_EQ(Variant("0x1F").ToDouble(), 31.0);
    EXPECT_EQ(Identifier("7").ToDouble(), 7.0);
}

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
    EXPECT_THROW(ULong(1).GetString(), Variant::Error);
    EXPECT_EQ(Narrow(Variant("abc").GetString()), "abc");
}

TEST_F(VariantConversion, ToStringByTag) {
    const uint8_t bytes[] = {1, 2, 'x', 'y', 'z'};
    bool destroyed = false;
    Variant::Binary* two = new CountedBinary(bytes, 2, &destroyed);
    EXPECT_EQ(Narrow(BinaryOf(two).ToString()), "AQI=");
    EXPECT_TRUE(destroyed);  // the variant held the only reference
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
        {Long64(-1), "18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(c.value.ToString()), c.text) << c.text;

    for (uint32_t length : {0u, 1u, 3u, 5u}) {
        bool gone = false;
        const std::string expected[] = {"", "AQ==", "AQJ4", "AQJ4eXo="};
        EXPECT_EQ(Narrow(BinaryOf(new CountedBinary(bytes, length, &gone)).ToString()),
                  expected[length == 0 ? 0 : length == 1 ? 1 : length == 3 ? 2 : 3]);
    }
    EXPECT_THROW(Make(Variant::TVariant, [](Variant::Payload&) {}).ToString(), Variant::Error);
}

TEST_F(VariantConversion, CopiesShareCountedPayloads) {
    const uint8_t bytes[] = {9};
    bool destroyed = false;
    {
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
            __atomic_add_fetch(&p.error->count, 1, __ATOMIC_SEQ_CST);
        });
        Variant copy(value);
        EXPECT_EQ(copy.GetError().Record(), error.Record());
        EXPECT_EQ(error.Record()->count, 3);
    }
    EXPECT_EQ(error.Record()->count, 1);
}

TEST(VariantPools, KeepAtMostTenTexts) {
    {
        std::vector<Variant> texts;
        for (int i = 0; i < 12; ++i) texts.emplace_back("pooled");
        std::vector<Variant> copies(texts.begin(), texts.end());
    }
    RefPointer<Variant::Allocator> pools = Singleton<Variant::Allocator>::Instance();
    EXPECT_EQ(pools->PooledStrings(), Variant::Allocator::PoolSize);
    String* reused = Variant::Allocator::AllocString(String("again"));
    EXPECT_EQ(pools->PooledStrings(), Variant::Allocator::PoolSize - 1);
    EXPECT_EQ(Narrow(*reused), "again");
    Variant::Allocator::FreeString(reused);
}

}  // namespace
}  // namespace Processor
