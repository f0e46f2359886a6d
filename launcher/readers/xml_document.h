// The element tree that both XML readers build, and the document that owns
// it.  Names are 8-bit text as written; texts and attribute values are UTF-16.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class i_file;

// Deepest nesting that a document may have.  Both readers refuse anything
// deeper, so a hostile document cannot exhaust the stack while it is parsed.
constexpr int xml_max_depth = 256;

class xml_element {
public:
    explicit xml_element(std::string element_name);
    // Frees the subtree without recursion, whatever its depth.
    ~xml_element();
    xml_element(const xml_element&) = delete;
    xml_element& operator=(const xml_element&) = delete;

    // The first child with exactly this name (same bytes), or null.
    const xml_element* find_child(const std::string& child_name) const;
    // The value of an attribute, or a copy of `fallback` when it is absent.
    std::wstring attribute(const std::string& attribute_name, const std::wstring& fallback) const;
    // The same value cut to the low byte of each unit.
    std::string attribute_narrow(const std::string& attribute_name, const std::string& fallback) const;
    bool name_differs(const std::string& other_name) const { return name != other_name; }

    // Takes ownership of `child`, links it to this element and opens the
    // empty text that follows it.  Returns the child.
    xml_element* add_child(std::unique_ptr<xml_element> child);

    std::string name;
    std::map<std::string, std::wstring> attributes;
    std::vector<std::unique_ptr<xml_element>> children;
    // One more entry than children: the text before the first child, then
    // the text after each child.
    std::vector<std::wstring> texts;
    xml_element* parent = nullptr;
};

class xml_document {
public:
    // Replaces the tree by the one read from `stream`, text or binary form.
    // On return `line` and `column` (both from 1) hold where reading stopped,
    // which is where a failure was found.  A tree built before a failure
    // stays until the next load or the document's end.
    bool load(i_file* stream, int& line, int& column);

    const xml_element* root() const { return root_.get(); }
    xml_element* root() { return root_.get(); }
    void set_root(std::unique_ptr<xml_element> element) { root_ = std::move(element); }

private:
    std::unique_ptr<xml_element> root_;
};

// The low byte of each UTF-16 unit.
std::string narrow_low_bytes(const std::wstring& text);
