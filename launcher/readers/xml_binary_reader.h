// The binary XML form: after the magic "BXML", a version byte (1 or 2), one
// ignored byte and the root element in the version's element format.
// Reading it produces events for a handler; binary_reader turns them into the
// same element tree that the text reader builds.
//
// Numbers are little-endian base-128 varints of at most five bytes; names
// are interned per document under numeric ids, shared by elements and
// attributes.  Reading stops as soon as the stream fails or the document
// proves malformed, and strings are read in blocks, so a declared length
// never allocates more than the stream actually delivers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class i_file;
class xml_document;
class xml_element;

// The handler of reading events; every slot does nothing by default.
class xml_reader_interface {
public:
    virtual ~xml_reader_interface() = default;
    virtual void start_document() {}
    virtual void end_document() {}
    virtual void start_element(const std::string& /*name*/) {}
    virtual void end_element() {}
    virtual void attribute(const std::string& /*name*/, const std::wstring& /*value*/) {}
    virtual void text(const std::wstring& /*text*/) {}
    virtual void narrow_text(const std::string& /*text*/) {}

    // Reads a binary document, the magic already consumed, into this
    // handler.  True when it was read whole.
    bool read(i_file* stream) { return read_binary(stream); }

private:
    bool read_binary(i_file* stream);
};

class xml_reader_core {
public:
    xml_reader_core(i_file* stream, xml_reader_interface* handler) : stream_(stream), handler_(handler) {}
    virtual ~xml_reader_core() = default;

    // True when the root element was read and nothing went wrong.
    bool read_document();

protected:
    // Reads one element with its attributes, texts and children; `depth` is
    // its nesting level (the root's is 0).  False when there is no element
    // (the end of a list of children) or reading failed.
    virtual bool read_element(int depth) = 0;

    // No error in the stream and nothing malformed so far.
    bool healthy() const;
    void fail_malformed() { malformed_ = true; }
    // An element at `depth` is too deep: the document fails.
    bool too_deep(int depth);

    uint32_t read_varint();
    uint8_t read_byte();
    bool read_bytes(uint32_t count, std::string& bytes);
    bool read_utf8_n(uint32_t count, std::wstring& text);
    bool read_utf8(std::wstring& text);
    void read_text_item();
    // Reads a name reference.  With `id_zero_ends` an id of 0 is an end
    // marker and answers false.
    bool read_name(bool id_zero_ends, std::string& name);

    xml_reader_interface& handler() { return *handler_; }

private:
    i_file* stream_;
    xml_reader_interface* handler_;
    std::map<uint32_t, std::string> names_;
    bool malformed_ = false;
};

// Version 1: an attribute count byte, then a count k of texts (children + 1)
// that interleave with the children.
class xml_reader_binary_old : public xml_reader_core {
public:
    using xml_reader_core::xml_reader_core;

protected:
    bool read_element(int depth) override;
};

// Version 2: attribute and child lists ended by an id of 0, and text items
// that are UTF-8 (even length word) or 8-bit (odd, dropped by the tree).
class xml_reader_binary_new : public xml_reader_core {
public:
    using xml_reader_core::xml_reader_core;

protected:
    bool read_element(int depth) override;
};

// Builds a document's tree from the events.
class binary_reader : public xml_reader_interface {
public:
    explicit binary_reader(xml_document& document) : document_(document) {}

    void start_document() override { open_elements_.clear(); }
    void start_element(const std::string& name) override;
    void end_element() override;
    // A name already present keeps its first value.
    void attribute(const std::string& name, const std::wstring& value) override;
    // Replaces the current text of the open element.
    void text(const std::wstring& text) override;

private:
    xml_document& document_;
    std::vector<xml_element*> open_elements_;  // into the document's tree
};
