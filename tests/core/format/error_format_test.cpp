/*
 * Tests the texts that error_format builds from a Common::Error: the message from the error's own
 * words, the system or the catalogue; that message with its code; one attribute's value; and the
 * full text with every attribute, the tag and each cause in turn. Records with attributes come
 * from FixtureOps, whose routines answer fixed values for four names. SubformatError is driven
 * through placeholder parts, where the fourth part picks the style and the fifth names a field.
 * The fixture loads the catalogue and locale for each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/format/error_format.h"
#include "core/objects/variant.h"
#include "tests/core/format/size_error_format_fixture.h"

namespace Processor {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

constexpr uint32_t Module = 0x12;
constexpr uint32_t Location = 0xAB0;
// The tag shows the module above the location: 0x12 shifted up 32 bits, plus 0xAB0, gives
// 0x1200000AB0.
constexpr const char* TagLine = "\n    Tag = 0x1200000AB0";

using fixtures::Narrow;

// A kind with one attribute of each form, as the file-system records have.
uint64_t FixtureInt(const Common::ErrorRecord*, const char* name) { return std::strcmp(name, "count") ? 0 : 255; }
// Each routine answers only its own names: any other name gives 0 or null, and "empty" is a wide
// field with no text.
const char* FixtureNarrow(const Common::ErrorRecord*, const char* name) {
    return std::strcmp(name, "function") ? nullptr : "ReadFile";
}
const wchar_t* FixtureWide(const Common::ErrorRecord*, const char* name) {
    if (!std::strcmp(name, "filename")) return L"C:\\a.txt";
    return std::strcmp(name, "empty") ? nullptr : L"";
}
// The full text lists the fields in this order.
const char* FixtureNames(const Common::ErrorRecord*) { return "function,filename,count,empty"; }

const Common::ErrorRecordOps FixtureOps = {Common::FreeErrorRecord,
                                           Common::CloneErrorRecord,
                                           Common::NoErrorText,
                                           FixtureInt,
                                           FixtureNarrow,
                                           FixtureWide,
                                           FixtureNames};

// A record of header size only, with no room for text of its own; the fixture routines supply its
// fields, and the catalogue supplies the message for its code.
Common::Error WithFields(uint32_t code) {
    return Common::Error(
        Common::AllocateErrorRecord(Common::ErrorRecordHeaderSize, Location, Module, code, FixtureOps));
}

// Raising the count gives the variant its own reference to the record, besides the one the Error
// holds.
Variant ErrorArgument(const Common::Error& error) {
    Variant value;
    value.tag = Variant::TError;
    value.payload.error = error.Record();
    __atomic_add_fetch(&value.payload.error->count, 1, __ATOMIC_SEQ_CST);
    return value;
}

// The catalogue gives the texts of the file-system codes.
using ErrorFormatTest = fixtures::CatalogueAndLocale;

TEST_F(ErrorFormatTest, MessageComesFromOwnTextSystemOrCatalogue) {
    const struct {
        Common::Error error;
        const char* message;
    } cases[] = {
        {Common::Error(Location, Module, 0x40011), "Specified file does not exist."},
        {Common::Error(Location, Module, 0x40011, L"Own words"), "Own words"},
        {Common::Error(Location, Module, 0x10001), ""},  // no text outside the file-system codes
        {Common::Error(Common::CreateWin32ErrorRecord(Location, Module, 0xE0001234)), "Unknown Win32 error"},
        {Common::Error(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(ErrorMessage(c.error)), c.message) << std::hex << c.error.Code();
    EXPECT_EQ(Narrow(ErrorMessageWithCode(cases[0].error)), "Specified file does not exist. (0x40011)");
    EXPECT_EQ(Narrow(ErrorMessageWithCode(Common::Error())), " (0x0)");
}

TEST_F(ErrorFormatTest, SystemMessagesAreTrimmed) {
    EXPECT_EQ(Narrow(Win32ErrorText(0)), "");
    // Win32ErrorText strips the trailing line break and leading spaces of the system's message;
    // code 0 gives empty text.
    const String text = Win32ErrorText(2);  // ERROR_FILE_NOT_FOUND
    ASSERT_FALSE(text.isEmpty());
    EXPECT_NE(text[text.length() - 1], u'\n');
    EXPECT_NE(text[0], u' ');
    EXPECT_EQ(Narrow(Win32ErrorText(0xE0001234)), "Unknown Win32 error");
}

TEST_F(ErrorFormatTest, FieldTextByAttributeForm) {
    const Common::Error error = WithFields(0x40007);
    const struct {
        const char* name;
        bool quote;
        const char* text;
    } cases[] = {
        {"filename", true, "\"C:\\a.txt\""},
        {"filename", false, "C:\\a.txt"},
        {"function", true, "\"ReadFile\""},
        {"function", false, "ReadFile"},
        {"count", true, "255 (0xFF)"},
        {"count", false, "255 (0xFF)"},
        {"empty", true, ""},
        {"missing", true, "0 (0x0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(ErrorFieldText(error, c.name, c.quote)), c.text) << c.name;
    EXPECT_EQ(Narrow(ErrorFieldText(Common::Error(), "filename", true)), "0 (0x0)");
}

TEST_F(ErrorFormatTest, FullTextListsFieldsAndTheTag) {
    EXPECT_EQ(Narrow(ErrorFullText(Common::Error(Location, Module, 0x40011))),
              std::string("Specified file does not exist. (0x40011)") + TagLine);
    // Each field gets its own indented line and all but the last end with a comma; an empty field
    // leaves "empty = " with nothing after it.
    EXPECT_EQ(Narrow(ErrorFullText(WithFields(0x40007))), std::string("Error opening the file. (0x40007)\n"
                                                                      "    function = \"ReadFile\",\n"
                                                                      "    filename = \"C:\\a.txt\",\n"
                                                                      "    count = 255 (0xFF),\n"
                                                                      "    empty = ") +
                                                              TagLine);
    EXPECT_EQ(Narrow(ErrorFullText(Common::Error())), " (0x0)\n    Tag = 0x0");

    String out("stale");
    ErrorFormatImpl format;
    const int length = format.Format(out, Common::Error(Location, Module, 0x40011));
    EXPECT_EQ(length, out.length());
    EXPECT_THAT(Narrow(out), StartsWith("Specified file"));
}

TEST_F(ErrorFormatTest, FullTextWritesTheWholeCauseChain) {
    Common::Error error(Location, Module, 0x40007, L"Could not open");
    error.SetCause(Common::Error(Common::CreateWin32ErrorRecord(Location + 1, Module, 5)));
    const std::string text = Narrow(ErrorFullText(error));
    // The cause starts on a new line after the outer tag. The Win32 record shows code 0xFFF0 with
    // an empty message, its Win32 code as the "code" field, and a tag that ends in AB1 because of
    // Location + 1.
    EXPECT_THAT(text, StartsWith(std::string("Could not open (0x40007)") + TagLine + "\n"));
    EXPECT_THAT(text, HasSubstr(" (0xFFF0)\n    code = 5 (0x5)\n    Tag = 0x1200000AB1"));
}

TEST_F(ErrorFormatTest, LongChainsDoNotExhaustTheStack) {
    Common::Error chain(Location, Module, 0x40001, L"link");
    for (int i = 0; i < 50000; ++i) {
        Common::Error outer(Location, Module, 0x40001, L"link");
        outer.SetCause(chain);
        chain = outer;
    }
    const std::string text = Narrow(ErrorFullText(chain));
    size_t links = 0;
    // The search restarts one unit past each hit, so the 50000 wrappers and the innermost link
    // must each appear, 50001 in all.
    for (size_t at = text.find("link (0x40001)"); at != std::string::npos; at = text.find("link (0x40001)", at + 1))
        ++links;
    EXPECT_EQ(links, 50001u);
}

TEST_F(ErrorFormatTest, PlaceholderStyles) {
    SubformatError subformat;
    const Variant argument = ErrorArgument(WithFields(0x40007));
    const struct {
        const char* style;
        const char* extra;
        const char* appended;
    } cases[] = {
        {"code", "", "0x40007"},
        {"tag", "", "0x1200000AB0"},
        {"message", "", "Error opening the file."},
        {"field", "function", "ReadFile"},
        {"field", "count", "255 (0xFF)"},
    };
    for (const auto& c : cases) {
        // After an empty first part, "0" and "error" come the style and the extra part. The result
        // is appended to "e: ", and the return value is the length of the whole output. The
        // "field" style writes the named field without quotes.
        String parts[PlaceholderPartCount] = {String(), String("0"), String("error"), String(c.style),
                                              String(c.extra)};
        String out("e: ");
        const int length = subformat.Format(argument, out, parts);
        EXPECT_EQ(length, out.length());
        EXPECT_EQ(Narrow(out), std::string("e: ") + c.appended) << c.style;
    }
    // The "full" style writes the same text as ErrorFullText for the argument's error.
    String full[PlaceholderPartCount] = {String(), String("0"), String("error"), String("full"), String()};
    String out;
    subformat.Format(argument, out, full);
    EXPECT_EQ(out, ErrorFullText(argument.GetError()));
}

TEST_F(ErrorFormatTest, PlaceholderWithOtherStylesAddsNothing) {
    SubformatError subformat;
    const Variant argument = ErrorArgument(Common::Error(Location, Module, 0x40011));
    // Styles match exactly: an empty style, "Full" with a capital and " code" with a space add
    // nothing, answer 0 and keep the output.
    for (const char* style : {"", "Full", " code"}) {
        String parts[PlaceholderPartCount] = {String(), String("0"), String("error"), String(style), String()};
        String out("kept");
        EXPECT_EQ(subformat.Format(argument, out, parts), 0) << style;
        EXPECT_EQ(Narrow(out), "kept");
    }
    String parts[PlaceholderPartCount] = {String(), String("0"), String("error"), String("code"), String()};
    String out;
    // An argument that holds no error makes the subformat throw Variant::Error.
    EXPECT_THROW(subformat.Format(Variant::Long(1), out, parts), Variant::Error);
}

}  // namespace
}  // namespace Processor
