/*
 * Checks that xml_document loads the binary form, versions 1 and 2, into the same element tree as
 * the text form. Each test builds bytes with binary_writer, loads them through load, which wraps
 * them in a memory_stream, and compares the dump_tree text of the root. That dump is taken even
 * when loading fails, so partial trees can be checked as well as whole ones.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "launcher/readers/xml_document.h"
#include "tests/launcher/binary_xml_writer.h"
#include "tests/launcher/readers/memory_stream.h"
#include "tests/launcher/readers/xml_tree_dump.h"

namespace {

// Whether load succeeded, and the dump of whatever root the document holds afterwards; tree stays
// empty only when no root was built.
struct load_result {
    bool loaded;
    std::wstring tree;
};

load_result load(const std::string& bytes) {
    memory_stream stream(bytes);
    xml_document document;
    int line = 0, column = 0;
    load_result result{document.load(&stream, line, column), L""};
    if (document.root()) result.tree = dump_tree(*document.root());
    return result;
}

// Version 1: root r with two attributes, text count 3 (two children that
// share one name), texts around them.
std::string version_1_document() {
    // In version 1 a count precedes the attributes, so byte(2) gives a and b, and a text count
    // precedes the content: varint(3) means three texts, so two children stand between them. Each
    // name is introduced once with an id and its text, here ids 1 to 4.
    binary_writer w(1);
    w.name(1, "r").byte(2).name(2, "a").string("1").name(3, "b").string("caf\xC3\xA9");
    w.varint(3).string("head");
    w.name(4, "c").byte(0).varint(1).string("in");
    w.string("mid");
    // The second c names itself and its attribute by ids 4 and 2 alone; its one text is empty,
    // which dumps as c{a=x}[||].
    w.name(4).byte(1).name(2).string("x").varint(1).string("");
    w.string("end");
    return w.bytes();
}

// Version 2: a name introduced once and then used by id alone, for an
// element and for an attribute; a dropped 8-bit text; a duplicate attribute.
std::string version_2_document() {
    binary_writer w(2);
    // The last attribute repeats id 2, the name item; the expected tree keeps item=first, so the
    // later duplicate is dropped.
    w.name(1, "root").attribute(2, "item", "first").attribute(3, "n", "1").attribute(2, "", "second");
    w.end_of_list().text_item("head");
    // Name 2, first introduced for an attribute, here names an element; the narrow text after it
    // does not show, and the element dumps as item{n=2}[||].
    w.name(2).attribute(3, "", "2").end_of_list().text_item("narrow", true);
    w.end_of_list();  // no children
    w.text_item("between");
    w.name(2).attribute(2, "", "self").end_of_list().text_item("inner");
    w.end_of_list();
    w.text_item("tail");
    w.end_of_list();  // the root's children end
    return w.bytes();
}

TEST(XmlBinary, BuildsTheSameTreeAsTheTextForm) {
    const load_result first = load(version_1_document());
    EXPECT_TRUE(first.loaded);
    EXPECT_EQ(first.tree, L"r{a=1,b=caf\u00e9}[|head| c[|in|] |mid| c{a=x}[||] |end|]");

    const load_result second = load(version_2_document());
    EXPECT_TRUE(second.loaded);
    EXPECT_EQ(second.tree, L"root{item=first,n=1}[|head| item{n=2}[||] |between| item{item=self}[|inner|] |tail|]");
}

TEST(XmlBinary, DocumentTable) {
    // Each case gives the document, whether load succeeds and the dump left afterwards. Failures
    // after the root was built keep it: the version 1 text count of 0 and the huge text length
    // both leave r[||].
    const struct {
        const char* what;
        std::function<std::string()> document;
        bool loaded;
        const wchar_t* tree;  // what the document holds afterwards
    } cases[] = {
        {"version 3 is refused before anything is built",
         [] { return binary_writer(3).name(1, "r").end_of_list().text_item("").end_of_list().bytes(); }, false, L""},
        {"version 2 root with two attributes and no children",
         [] {
             return binary_writer(2)
                 .name(1, "r")
                 .attribute(2, "a", "x")
                 .attribute(3, "b", "y")
                 .end_of_list()
                 .text_item("t")
                 .end_of_list()
                 .bytes();
         },
         true, L"r{a=x,b=y}[|t|]"},
        {"a six-byte varint",
         [] {
             // These six bytes, where the first varint is read, are refused, while the five-byte
             // forms in VarintsDecodeToTheirValues decode; no root is built.
             return binary_writer(2)
                 .raw("\x81\x80\x80\x80\x80\x01")
                 .varint(1)
                 .raw("r")
                 .end_of_list()
                 .text_item("")
                 .end_of_list()
                 .bytes();
         },
         false, L""},
        {"invalid UTF-8 becomes '?'",
         [] { return binary_writer(2).name(1, "r").end_of_list().text_item("a\xC3(\xF0").end_of_list().bytes(); },
         true, L"r[|a?(?|]"},
        {"version 1 with a text count of 0",
         [] { return binary_writer(1).name(1, "r").byte(0).varint(0).string("").bytes(); }, false, L"r[||]"},
        {"version 2 without a root", [] { return binary_writer(2).end_of_list().bytes(); }, false, L""},
        {"a huge declared length on a tiny stream",
         [] { return binary_writer(2).name(1, "r").end_of_list().varint(0xFFFFFFFE).raw("abc").bytes(); }, false,
         L"r[||]"},
        {"a huge declared name length", [] { return binary_writer(1).varint(1).varint(0x7FFFFFFF).raw("r").bytes(); },
         false, L""},
    };
    // In the UTF-8 case, C3 followed by ( is no valid sequence, so C3 becomes ? and ( stays; F0
    // with nothing after it becomes another ?, giving a?(?.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const load_result result = load(c.document());
        EXPECT_EQ(result.loaded, c.loaded);
        EXPECT_EQ(result.tree, c.tree);
    }
}

// Varints written byte by byte, each the length of a text: the text read
// shows the decoded value.
TEST(XmlBinary, VarintsDecodeToTheirValues) {
    // Values are read in 7-bit groups, lowest first, a set top bit meaning more follow. So 86 01
    // is 6 + 128 = 134 and 81 80 01 is 1 + 16384 = 16385. In 84 80 80 80 70 the last group lands
    // above bit 31 and is lost, leaving 4.
    const struct {
        const char* what;
        std::string varint;
        uint32_t value;
    } cases[] = {
        {"one byte", "\x06", 6},
        {"two bytes", "\x86\x01", 134},
        {"three bytes", "\x81\x80\x01", 16385},
        {"a longer form than needed", std::string("\x84\x80\x80\x80\x00", 5), 4},
        {"five bytes whose top bits fall off", "\x84\x80\x80\x80\x70", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // As an attribute value's length word (its low bit ignored) and as a
        // text item's (even: UTF-8 of half the value).
        const std::string value(c.value >> 1, 'v');
        binary_writer w(2);
        w.name(1, "r").name(2, "a").raw(c.varint).raw(value).end_of_list();
        w.raw(c.varint).raw(value).end_of_list();
        const load_result result = load(w.bytes());
        EXPECT_TRUE(result.loaded);
        const std::wstring text(c.value >> 1, L'v');
        // For an odd value such as 16385, both items take 8192 bytes, but only the attribute keeps
        // them; the text dumps empty.
        EXPECT_EQ(result.tree, L"r{a=" + text + L"}[|" + (c.value & 1 ? L"" : text) + L"|]");
    }
}

// Every proper prefix of a valid document fails, quickly, and keeps the
// elements read so far.
TEST(XmlBinary, TruncatedDocumentsOfBothVersionsFail) {
    for (const std::string& document : {version_1_document(), version_2_document()}) {
        for (size_t length = 0; length < document.size(); ++length) {
            SCOPED_TRACE(length);
            EXPECT_FALSE(load(document.substr(0, length)).loaded);
        }
    }
    // A 40-byte prefix of version 2 still leaves a root dumped with its first two attributes;
    // rfind at 0 tests that the dump starts with them.
    const load_result cut = load(version_2_document().substr(0, 40));
    EXPECT_EQ(cut.tree.rfind(L"root{item=first,n=1}", 0), 0u);
}

TEST(XmlBinary, BoundsTheNestingDepthLikeTheTextForm) {
    auto nested = [](int depth, uint8_t version) {
        binary_writer w(version);
        for (int level = 0; level < depth; ++level) {
            if (version == 1) {
                // In version 1 each level has no attributes and text count 2 (one child), except
                // the deepest, whose count of 1 means it has no child.
                w.name(1, level == 0 ? "e" : "").byte(0).varint(level + 1 < depth ? 2 : 1).string("");
            } else {
                w.name(1, level == 0 ? "e" : "").end_of_list().text_item("");
            }
        }
        for (int level = 0; level < depth; ++level) {
            if (version == 1) {
                if (level + 1 < depth) w.string("");
            } else {
                w.end_of_list();
                if (level + 1 < depth) w.text_item("");
            }
        }
        return w.bytes();
    };
    for (uint8_t version : {1, 2}) {
        SCOPED_TRACE(version);
        // In both versions, exactly xml_max_depth levels load, one level more fails, and 100000
        // levels fail as well.
        EXPECT_TRUE(load(nested(xml_max_depth, version)).loaded);
        EXPECT_FALSE(load(nested(xml_max_depth + 1, version)).loaded);
        EXPECT_FALSE(load(nested(100000, version)).loaded);
    }
}

}  // namespace
