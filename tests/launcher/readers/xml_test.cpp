/*
 * Checks the text form of xml_document. load_text feeds a string through a memory_stream,
 * optionally capping each read, and returns the success flag, the line and column left by load,
 * and the dump of the root built. A table of well-formed documents is loaded both whole and one
 * byte per read, and malformed documents must fail at given positions. Further tests cover partial
 * trees after a failure, a failing stream, the nesting bound, the destruction of deep trees and
 * exact lookups.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/readers/xml_document.h"
#include "tests/launcher/readers/memory_stream.h"
#include "tests/launcher/readers/xml_tree_dump.h"

namespace {

struct load_result {
    bool loaded;
    int line;
    int column;
    std::wstring tree;
};

// read_limit caps what each stream read delivers, so small values force the parser to refill in
// the middle of tokens.
load_result load_text(const std::string& bytes, uint32_t read_limit = UINT32_MAX) {
    memory_stream stream(bytes);
    stream.limit_reads_to(read_limit);
    xml_document document;
    load_result result{false, 0, 0, L""};
    result.loaded = document.load(&stream, result.line, result.column);
    if (document.root()) result.tree = dump_tree(*document.root());
    return result;
}

// The expected trees show the normalization. Attribute values trim and collapse their whitespace (
// a   b   becomes a b), and so does text, though a space before a child stays (text |) while a
// lone text is trimmed (text). CDATA keeps tabs and newlines but drops the carriage return.
// Comments and processing instructions vanish, and character references such as &#32; keep their
// spaces.
const struct {
    const char* document;
    const wchar_t* tree;
} well_formed[] = {
    {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"latin1\"?>\n<!-- first -->\n<r/>\n<!-- after -->\n", L"r[||]"},
    {"<r>&amp;&lt;&gt;&quot;&apos;</r>", L"r[|&<>\"'|]"},
    {"<r a=\"&#65;&#x41;&#x4a;&#0000066;\">&#x20AC;</r>", L"r{a=AAJB}[|\u20ac|]"},
    {"<r a=\"  a   b  \" b = 'say \"hi\"'/>", L"r{a=a b,b=say \"hi\"}[||]"},
    {"<r>\n  two   words  </r>", L"r[|two words|]"},
    {"<r>text <c/></r>", L"r[|text | c[||] ||]"},
    {"<r>text </r>", L"r[|text|]"},
    {"<r><a/> <b/>\n</r>", L"r[|| a[||] | | b[||] ||]"},
    {"<r><![CDATA[ a\tb\nc\rd <&> ]]></r>", L"r[| a\tb\ncd <&> |]"},
    {"<r>a <![CDATA[b]]>]</r>", L"r[|a b]|]"},
    {"<r>x<!-- a -- b -->y<?pi stuff?>z</r>", L"r[|xyz|]"},
    {"<r>a&#32;&#32;b</r>", L"r[|a  b|]"},
    {"<r>\xC3\xA9\xEF\xBF\xBD\xE0\xA0\x80</r>", L"r[|\u00e9\ufffd\u0800|]"},
    {"<ns:r _a-b.c9='1'><x.y></x.y ></ns:r>", L"ns:r{_a-b.c9=1}[|| x.y[||] ||]"},
};

TEST(XmlText, BuildsTheTreeOfWellFormedDocuments) {
    for (const auto& c : well_formed) {
        SCOPED_TRACE(c.document);
        const load_result result = load_text(c.document);
        EXPECT_TRUE(result.loaded);
        EXPECT_EQ(result.tree, c.tree);
    }
}

// Tokens that span refills must come out the same as from one block.
TEST(XmlText, ReadsTheSameFromAStreamThatGivesOneByteAtATime) {
    for (const auto& c : well_formed) {
        SCOPED_TRACE(c.document);
        const load_result result = load_text(c.document, 1);
        EXPECT_TRUE(result.loaded);
        EXPECT_EQ(result.tree, c.tree);
    }
    const std::string long_text(5000, 'x');
    // A 5000-byte attribute value and a 5000-byte text, read 1000 bytes at a time, each cross
    // several refills.
    const load_result result = load_text("<r a=\"" + long_text + "\">" + long_text + "</r>", 1000);
    EXPECT_TRUE(result.loaded);
    EXPECT_EQ(result.tree, L"r{a=" + std::wstring(5000, L'x') + L"}[|" + std::wstring(5000, L'x') + L"|]");
}

TEST(XmlText, RefusesMalformedDocumentsWhereTheyFail) {
    // Positions count from 1 and point at the first character refused. In <r a="1" a="2"/> the
    // duplicate a is at column 10; in the reference cases the & is at column 4; an unclosed
    // comment of 21 bytes fails at column 22, one past its end.
    const struct {
        const char* document;
        int line;
        int column;
    } cases[] = {
        {"", 1, 1},
        {"<?xml version=\"1.0\"?><!-- nothing else -->", 1, 43},
        {"<r a=\"1\" a=\"2\"/>", 1, 10},
        {"<r b/>", 1, 5},
        {"<r b=x/>", 1, 5},
        {"<r>&nbsp;</r>", 1, 4},
        {"<r>&#xFFFE;</r>", 1, 4},
        {"<r>&#xD800;</r>", 1, 4},
        {"<r>&#0;</r>", 1, 4},
        {"<r a=\"x&#x0;y\"/>", 1, 8},
        {"<r>&#;</r>", 1, 4},
        {"<r>&#x;</r>", 1, 4},
        {"<r>ab\xC0\x80</r>", 1, 6},
        {"<r>\xED\xA0\x80</r>", 1, 4},
        {"<r>\xEF\xBF\xBE</r>", 1, 4},
        {"<r>\xF0\x9F\x98\x80</r>", 1, 4},
        {"<a\xC3\xA9/>", 1, 3},
        {"<a></b>", 1, 4},
        {"<a></a x>", 1, 8},
        {"<a/>x", 1, 5},
        {"<a/><b/>", 1, 5},
        {"<!DOCTYPE a><a/>", 1, 1},
        {"<a/><!-- never closed", 1, 22},
        {"<a>\x01</a>", 1, 4},
        {"<a>\n<b/>\n\t\t&bad;</a>", 3, 17},
        {"<a x=\"<\"/>", 1, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const load_result result = load_text(c.document);
        EXPECT_FALSE(result.loaded);
        EXPECT_EQ(result.line, c.line);
        EXPECT_EQ(result.column, c.column);
    }
}

TEST(XmlText, KeepsWhatWasBuiltBeforeAFailure) {
    // The failure inside b leaves r holding a complete a and an empty b, each with its texts.
    const load_result result = load_text("<r><a>x</a><b>&bad;</b></r>");
    EXPECT_FALSE(result.loaded);
    EXPECT_EQ(result.tree, L"r[|| a[|x|] || b[||] ||]");
}

TEST(XmlText, FailsWhenTheStreamFails) {
    std::string document = "<r>" + std::string(3000, 'x') + "</r>";
    memory_stream stream(document);
    // The read that covers byte 2000, inside the long text, fails, and load must report it.
    stream.fail_reads_in(2000, 2001);
    xml_document tree;
    int line = 0, column = 0;
    EXPECT_FALSE(tree.load(&stream, line, column));
}

TEST(XmlText, BoundsTheNestingDepth) {
    auto nested = [](int depth) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            open += "<e>";
            close += "</e>";
        }
        return open + close;
    };
    EXPECT_TRUE(load_text(nested(xml_max_depth)).loaded);
    EXPECT_FALSE(load_text(nested(xml_max_depth + 1)).loaded);
    EXPECT_FALSE(load_text(nested(200000)).loaded);
}

TEST(XmlTree, DestroysAnyDepthWithoutRecursion) {
    auto root = std::make_unique<xml_element>("root");
    xml_element* deepest = root.get();
    // add_child answers the child it added, so deepest moves one level down on each pass.
    for (int i = 0; i < 500000; ++i) deepest = deepest->add_child(std::make_unique<xml_element>("e"));
    int depth = 0;
    for (const xml_element* at = deepest; at->parent; at = at->parent) ++depth;
    ASSERT_EQ(depth, 500000) << "one chain, not siblings";
    // A recursive destructor overflows the stack here and ends the program.
    root.reset();
}

TEST(XmlTree, LooksUpChildrenAndAttributesExactly) {
    memory_stream stream(
        "<root><File name='x'/><file name='first' exe='Tr\xC3\xBC\xC4\x80' /><file name='second'/></root>");
    xml_document document;
    int line = 0, column = 0;
    ASSERT_TRUE(document.load(&stream, line, column));
    // find_child matches names exactly: File is skipped, the first file is found, and the prefix
    // fil matches nothing.
    const xml_element* file = document.root()->find_child("file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->attribute("name", L"none"), L"first");
    // Attribute names are case-sensitive, and the default is answered when no name matches.
    EXPECT_EQ(file->attribute("Name", L"none"), L"none");
    EXPECT_EQ(file->attribute_narrow("exe", ""), std::string("Tr\xFC\0", 4));  // U+0100 keeps its low byte
    EXPECT_EQ(file->attribute_narrow("parameters", "none"), "none");
    EXPECT_EQ(file->parent, document.root());
    EXPECT_EQ(document.root()->find_child("fil"), nullptr);
}

}  // namespace
