/*
 * Tests the message formatter by formatting UTF-16 patterns with positional variant arguments and
 * comparing the result with u"" literals, printing the pattern as UTF-8 when a row fails. The
 * cases cover the placeholder walk on malformed patterns, bounded nesting, custom subformats that
 * record how a placeholder was split, allocation failure while a formatter is built, copying into
 * a fixed wide buffer, default rendering by variant tag, and interface arguments. For interface
 * arguments the text is resolved through fake descriptors and roots to a Name property. The fakes
 * report back through raw pointers to locals, so those locals must outlive the objects that use
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/core/allocation_probe.h"
#include "tests/core/format/message_format_fixture.h"

namespace Processor {
namespace {

using fixtures::Identifier;
using fixtures::Text;
using fixtures::Units;
using fixtures::Value;

// One table row: the pattern, the arguments by position, and the exact text expected back.
struct PatternCase {
    const char16_t* pattern;
    std::vector<Variant> args;
    const char16_t* text;
};

class MessageFormatTest : public fixtures::MessageFormatting {};

TEST_F(MessageFormatTest, PatternWalk) {
    const PatternCase cases[] = {
        {u"Copying {0}...", {Text(u"a.txt")}, u"Copying a.txt..."},
        {u"{0}{1}", {Text(u"x")}, u"x{1}"},
        {u"{7,number,hex}", {Text(u"x"), Text(u"y")}, u"{7}"},
        {u"{-1}", {Text(u"x")}, u"{-1}"},
        {u"{ 0 }", {Text(u"x")}, u"x"},
        {u"{}", {Text(u"x")}, u"x"},  // no digits: argument 0
        {u"{0,percent}", {Text(u"x")}, u""},
        {u"abc {0,number", {Variant::Long(1)}, u"number"},
        {u"abc {0", {}, u"0"},
        {u"{0}{1 abc {0,number,", {Text(u"x")}, u"x1 abc "},  // a nested placeholder left open at the end
        {u"a}b a,b it's", {}, u"a}b a,b it's"},
        {u"\uF800{0}\uF800 {0}", {Text(u"x")}, u"{0} x"},
        {u"[{0,choice,0#{1}|1#{2}}]", {Variant::Long(1), Text(u"zero")}, u"[{2}]"},
    };
    // Printable adds the pattern in UTF-8 to the failure message so the failing row can be told
    // apart.
    for (const PatternCase& c : cases) EXPECT_EQ(Format(c.pattern, c.args), c.text) << fixtures::Printable(c.pattern);
}

TEST_F(MessageFormatTest, DeepNestingIsBounded) {
    // Three nested choices on the same argument, each selecting its 1# branch, must reach the
    // innermost text.
    EXPECT_EQ(Format(u"{0,choice,1#{0,choice,1#{0,choice,1#deep}}}", {Variant::Long(1)}), u"deep");
    // Far deeper than any stack allows: the walk stops nesting instead.
    const std::u16string pattern = std::u16string(100000, u'{') + u"0" + std::u16string(100000, u'}');
    // Only some output is required here, not its exact text.
    EXPECT_FALSE(Format(pattern.c_str(), {Text(u"x")}).empty());
}

// Records the parts that it is given.
class PartsProbe : public SubformatBase {
public:
    PartsProbe(std::vector<std::u16string>* parts, int* destroyed) : parts_(parts), destroyed_(destroyed) {}
    // Counting destructions lets the test see when the formatter deletes a subformat it owns.
    ~PartsProbe() override { ++*destroyed_; }
    // Replaces the previous call's record with all PlaceholderPartCount parts, then appends one
    // '!' and returns the new total length.
    int Format(const Variant&, String& out, const String* parts) override {
        parts_->clear();
        for (int i = 0; i < PlaceholderPartCount; ++i) parts_->push_back(Units(parts[i]));
        out.append(UChar('!'));
        return out.length();
    }

private:
    std::vector<std::u16string>* parts_;
    int* destroyed_;
};

TEST_F(MessageFormatTest, SubformatsSeeTheSplitParts) {
    std::vector<std::u16string> parts;
    int destroyed = 0;
    {
        MessageFormatImpl formatter;
        // The formatter takes the raw probe as its own, as the destroyed count later shows.
        formatter.SetSubformat(String("probe"), new PartsProbe(&parts, &destroyed));
        const Variant arg = Text(u"x");
        // The five parts are: the text before, the index, the name, the style, and what follows a
        // further comma with those commas dropped, so ",a,b,c" gives "abc". Spaces stay in the
        // name and style. Quoted text keeps its markers and its comma and brace, and a placeholder
        // inside the style is formatted first.
        struct {
            const char16_t* pattern;
            std::array<std::u16string, 5> parts;
        } cases[] = {
            {u"see {0, probe , style ,a,b,c}", {u"see ", u"0", u" probe ", u" style ", u"abc"}},
            {u"{1,probe,\uF800a,b}\uF800}", {u"", u"1", u"probe", u"\uF800a,b}\uF800", u""}},
            {u"{0,probe,<{1}>}", {u"", u"0", u"probe", u"<x>", u""}},
        };
        for (const auto& c : cases) {
            String out;
            // Two arguments, so the {1} inside the third row's style resolves to x.
            const Variant args[] = {arg, arg};
            const int length = formatter.Format(out, icu::UnicodeString(c.pattern), args, 2);
            EXPECT_EQ(length, out.length());
            // The text before the placeholder is already in out when the probe appends, so the
            // output is part 0 plus '!'.
            EXPECT_EQ(Units(out), c.parts[0] + u"!");
            EXPECT_EQ(parts, std::vector<std::u16string>(c.parts.begin(), c.parts.end()));
        }
        // A replaced subformat is deleted at once, the rest with the formatter.
        formatter.SetSubformat(String("probe"), new PartsProbe(&parts, &destroyed));
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
}

// Every allocation of the formatter's construction fails in turn: whether a
// formatter comes back or not, nothing made on the way stays behind.
TEST_F(MessageFormatTest, CreationThatRunsOutOfMemoryLosesNothing) {
    delete CreateMessageFormat();  // whatever the first formatter sets up for good
    fixtures::AllocationProbe probe;
    // Each pass lets allowed allocations succeed and fails the next one. The loop ends at the
    // first count under which construction never hit a failure, so every allocation point has been
    // failed once.
    for (long allowed = 0;; ++allowed) {
        probe.FailAfter(allowed);
        delete CreateMessageFormat();
        const bool reached = probe.Failed();
        probe.FailAfter(-1);
        // Outstanding must be zero whether or not a formatter came back from the failed
        // construction.
        ASSERT_EQ(probe.Outstanding(), 0) << "allocation " << allowed;
        if (!reached) break;
    }
}

TEST_F(MessageFormatTest, FormatToBufferCopiesOnlyWhatFits) {
    MessageFormatImpl formatter;
    const Variant arg = Text(u"cd");
    const wchar_t pattern[] = L"ab{0}";
    for (int capacity : {3, 4, 5}) {
        wchar_t buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        EXPECT_EQ(formatter.FormatToBuffer(buffer, capacity, pattern, 5, &arg, 1), 4);
        // "ab{0}" with "cd" needs 4 units, the answer for every capacity. Capacity 3 writes
        // nothing, 4 writes the four units with no terminator, and 5 adds a null. The '#' fill
        // shows which units were touched.
        const std::wstring expected = capacity < 4    ? L"########"
                                      : capacity == 4 ? L"abcd####"
                                                      : std::wstring(L"abcd\0###", 8);
        EXPECT_EQ(std::wstring(buffer, 8), expected) << capacity;
    }
}

TEST_F(MessageFormatTest, DefaultRenderingByTag) {
    Variant error;
    error.tag = Variant::TError;
    error.payload.error = Common::CreateWideTextErrorRecord(1, 2, 0x10001, L"broken");
    ++error.payload.error->count;
    Variant odd;
    odd.tag = Variant::TVariant;
    // Signed and 64-bit integers get digit grouping and sign. Bools show true or false, an empty
    // variant shows <void> and a TVariant tag <unknown>. An error shows its text, its code in hex,
    // and an indented Tag line built from the record's first two numbers.
    const PatternCase cases[] = {
        {u"{0}", {Variant::Long(-1234)}, u"-1,234"},
        {u"{0}", {Value(Variant::TULong64, 1234567)}, u"1,234,567"},
        {u"{0}", {Identifier("id")}, u"id"},
        {u"{0} {1}", {Value(Variant::TBool, 1), Value(Variant::TBool, 0)}, u"true false"},
        {u"{0}", {Variant()}, u"<void>"},
        {u"{0}", {odd}, u"<unknown>"},
        {u"Error: {0}", {error}, u"Error: broken (0x10001)\n    Tag = 0x200000001"},
    };
    for (const PatternCase& c : cases) EXPECT_EQ(Format(c.pattern, c.args), c.text) << fixtures::Printable(c.pattern);
}

// The conversion error of a TVariant argument must escape Format for each of these three
// placeholder kinds rather than become a fallback text.
TEST_F(MessageFormatTest, ConversionErrorsPropagate) {
    Variant odd;
    odd.tag = Variant::TVariant;
    for (const char16_t* pattern : {u"{0,ellipsis,5}", u"{0,path_ellipsis,5}", u"{0,size}"})
        EXPECT_THROW(Format(pattern, {odd}), Variant::Error) << fixtures::Printable(pattern);
}

// The descriptor of one face type: its id, and counting through the face.
template <class Face>
class FaceDescriptor : public InterfaceDescriptor {
public:
    explicit FaceDescriptor(uint32_t id) : id_(id) {}
    uint32_t InterfaceId() override { return id_; }
    // Cast always answers an empty pair, so nothing is reached by casting through this descriptor.
    void Cast(InterfacePair* out, uint32_t, void*) override { *out = {nullptr, nullptr}; }
    InterfaceRoot* Root(void* object) override {
        // The object is given as a root only when the face derives from InterfaceRoot; otherwise
        // null.
        if constexpr (std::is_base_of_v<InterfaceRoot, Face>) return static_cast<Face*>(object);
        return nullptr;
    }
    // Counting goes through the face's own AddRef and Release, so object must really point to a
    // Face.
    void AddRef(void* object) override { static_cast<Face*>(object)->AddRef(); }
    void Release(void* object) override { static_cast<Face*>(object)->Release(); }

private:
    uint32_t id_;
};

// A root that answers at most one face, with a reference for the caller.
class FakeRoot : public InterfaceRoot {
public:
    template <class Face>
    void Answer(uint32_t id, Face* face) {
        // A later Answer replaces the earlier one. The root takes no reference of its own to the
        // face.
        descriptor_ = std::make_unique<FaceDescriptor<Face>>(id);
        object_ = face;
    }
    // Only the id set by Answer is answered, with a reference taken for the caller before the pair
    // is handed out. Any other id leaves the pair empty.
    void Query(InterfacePair* out, uint32_t id) override {
        *out = {nullptr, nullptr};
        if (!descriptor_ || descriptor_->InterfaceId() != id) return;
        descriptor_->AddRef(object_);
        *out = {object_, descriptor_.get()};
    }

private:
    std::unique_ptr<InterfaceDescriptor> descriptor_;
    void* object_ = nullptr;
};

class FakeNamed : public NamedObject {
public:
    std::string TypeName() override { return "Drive"; }
    // The int argument is ignored. A reference is added for the caller on each successful answer.
    InterfaceRoot* Property(const std::string& name, int) override {
        if (name != "Name" || !property) return nullptr;
        property->AddRef();
        return property;
    }
    FakeRoot* property = nullptr;
};

class FakeValue : public PropertyValue {
public:
    // Copies the stored variant into out and returns out.
    Variant* GetValue(Variant* out) override {
        *out = value;
        return out;
    }
    Variant value;
};

TEST_F(MessageFormatTest, InterfaceArgumentsShowTheirName) {
    auto root = RefPointer<FakeRoot>::Adopt(new FakeRoot);
    auto named = RefPointer<FakeNamed>::Adopt(new FakeNamed);
    auto property = RefPointer<FakeRoot>::Adopt(new FakeRoot);
    auto value = RefPointer<FakeValue>::Adopt(new FakeValue);
    FaceDescriptor<InterfaceRoot> rootDescriptor(0x1234);
    Variant arg;
    arg.tag = Variant::TInterface;
    arg.payload.pair = {root.Get(), &rootDescriptor};
    // arg holds root without adopting it. This AddRef is the reference the argument owns, given
    // back when arg is reset at the end.
    root->AddRef();

    // Each step below adds one link. Without the NamedObject face the text is <unknown interface>.
    // With it but no Name property, or with a property lacking the PropertyValue face, nothing is
    // written. A string value shows itself, and a non-string value falls back to the type name in
    // angle brackets.
    EXPECT_EQ(Format(u"{0}", {arg}), u"<unknown interface>");
    root->Answer(NamedObjectId, static_cast<NamedObject*>(named.Get()));
    EXPECT_EQ(Format(u"[{0}]", {arg}), u"[]");  // no Name property
    named->property = property.Get();
    EXPECT_EQ(Format(u"[{0}]", {arg}), u"[]");  // a property without a value
    property->Answer(PropertyValueId, static_cast<PropertyValue*>(value.Get()));
    value->value = Text(u"disk 0");
    EXPECT_EQ(Format(u"{0}", {arg}), u"disk 0");
    value->value = Variant::Long(7);
    EXPECT_EQ(Format(u"{0}", {arg}), u"<Drive>");

    // Resetting arg drops its reference, so each object should be left with only the one held by
    // its RefPointer.
    arg = Variant();
    for (RefObject* object : {static_cast<RefObject*>(root.Get()), static_cast<RefObject*>(named.Get()),
                              static_cast<RefObject*>(property.Get()), static_cast<RefObject*>(value.Get())})
        EXPECT_EQ(object->Count(), 1);  // every reference taken was given back
}

}  // namespace
}  // namespace Processor
