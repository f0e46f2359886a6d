/*
 * Holds the element tree and loads it from a stream in either form. load looks at the lexer's
 * first token. A start tag sends the text form through a recursive-descent parser, which pulls
 * tokens and adds children and texts to the tree. The binary magic instead hands the rest of the
 * stream to binary_reader, which builds the same tree through set_root and add_child. Elements own
 * their children, keep one more text slot than children, and free deep subtrees without recursion.
 */
#include "launcher/readers/xml_document.h"

#include "fs/interfaces/file_object.h"
#include "launcher/readers/xml_binary_reader.h"
#include "launcher/readers/xml_lexer.h"

// ---------------------------------------------------------------------------
// The tree.

xml_element::xml_element(std::string element_name) : name(std::move(element_name)), texts(1) {}

xml_element::~xml_element() {
    // Detach the subtree into a work list and free it one element at a time;
    // each element reaches its destructor without children.
    std::vector<std::unique_ptr<xml_element>> pending = std::move(children);
    while (!pending.empty()) {
        // The work list, not the call stack, holds the elements still to be freed, so a deep tree
        // costs list entries rather than stack frames.
        std::unique_ptr<xml_element> element = std::move(pending.back());
        pending.pop_back();
        for (std::unique_ptr<xml_element>& child : element->children) pending.push_back(std::move(child));
        element->children.clear();
    }
}

const xml_element* xml_element::find_child(const std::string& child_name) const {
    for (const std::unique_ptr<xml_element>& child : children) {
        if (!child->name_differs(child_name)) return child.get();
    }
    return nullptr;
}

std::wstring xml_element::attribute(const std::string& attribute_name, const std::wstring& fallback) const {
    const auto found = attributes.find(attribute_name);
    return found == attributes.end() ? fallback : found->second;
}

std::string xml_element::attribute_narrow(const std::string& attribute_name, const std::string& fallback) const {
    const auto found = attributes.find(attribute_name);
    // For example, a unit 0x00E9 gives the byte 0xE9, while 0x0141 gives 0x41 and loses its high
    // byte.
    return found == attributes.end() ? fallback : narrow_low_bytes(found->second);
}

xml_element* xml_element::add_child(std::unique_ptr<xml_element> child) {
    child->parent = this;
    children.push_back(std::move(child));
    texts.emplace_back();
    return children.back().get();
}

std::string narrow_low_bytes(const std::wstring& text) {
    std::string narrow(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) narrow[i] = static_cast<char>(text[i] & 0xFF);
    return narrow;
}

// ---------------------------------------------------------------------------
// The text form's parser: one level of recursion per element, bounded by
// xml_max_depth.

namespace {

bool parse_element_content(xml_element& element, xml_lexer& lexer, int depth);

bool parse_attributes(xml_element& element, xml_lexer& lexer) {
    while (lexer.token() == xml_token::attribute_name) {
        std::string attribute_name = lexer.name();
        // A repeated attribute name makes the whole element fail.
        if (element.attributes.count(attribute_name)) return false;
        lexer.next_token();
        if (lexer.token() != xml_token::attribute_value_open) return false;
        lexer.next_token();
        std::wstring value;
        // References arrive as separate text tokens, so a value like a&amp;b is joined from three
        // tokens.
        for (; lexer.token() == xml_token::text; lexer.next_token()) value += lexer.text();
        element.attributes.emplace(std::move(attribute_name), std::move(value));
    }
    return true;
}

// After the start tag's '>': children and text up to the matching end tag.
bool parse_children(xml_element& element, xml_lexer& lexer, int depth) {
    for (;;) {
        switch (lexer.token()) {
        case xml_token::start_tag: {
            // The root is at depth 0, so children may reach depth xml_max_depth - 1, which makes
            // 256 levels in all.
            if (depth + 1 >= xml_max_depth) return false;
            xml_element* child = element.add_child(std::make_unique<xml_element>(lexer.name()));
            lexer.next_token();
            if (!parse_element_content(*child, lexer, depth + 1)) return false;
            break;
        }
        case xml_token::text:
            // Every text token between two children, single-character references included, is
            // appended to the one slot after the latest child.
            element.texts.back() += lexer.text();
            lexer.next_token();
            break;
        case xml_token::end_tag:
            // After the end tag's name the lexer is in its tag state, so only whitespace may come
            // before the required '>'.
            if (element.name_differs(lexer.name())) return false;
            lexer.next_token();
            if (lexer.token() != xml_token::tag_close) return false;
            lexer.next_token();
            return true;
        default: return false;
        }
    }
}

// Called with the token after the start tag's name.
bool parse_element_content(xml_element& element, xml_lexer& lexer, int depth) {
    if (!parse_attributes(element, lexer)) return false;
    if (lexer.token() == xml_token::empty_tag_close) {
        lexer.next_token();
        return true;
    }
    if (lexer.token() != xml_token::tag_close) return false;
    lexer.next_token();
    return parse_children(element, lexer, depth);
}

}  // namespace

bool xml_document::load(i_file* stream, int& line, int& column) {
    root_.reset();
    xml_lexer lexer(stream);
    bool loaded = false;
    // By this first token the lexer has already skipped a byte order mark, whitespace, comments
    // and processing instructions.
    if (lexer.token() == xml_token::start_tag) {
        root_ = std::make_unique<xml_element>(lexer.name());
        lexer.next_token();
        loaded =
            parse_element_content(*root_, lexer, 0) && lexer.token() == xml_token::end_of_input && stream->is_ok();
    } else if (lexer.token() == xml_token::binary_magic) {
        binary_reader builder(*this);
        // The lexer has read only the four magic bytes, so the binary reader starts right after
        // them; a read that opens no element leaves root_ empty and fails.
        loaded = builder.read(stream) && root_;
    }
    line = lexer.line();
    // column_ counts from 0, hence the + 1 for a position counted from 1.
    column = lexer.column() + 1;
    return loaded;
}
