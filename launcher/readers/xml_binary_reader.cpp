/*
 * Decodes the binary XML form into handler events: read_binary picks a reader by the first header
 * byte, and that reader walks the elements recursively, reporting starts, attributes, texts and
 * ends. Both readers share one core for bytes, varints, strings and interned names, and every one
 * of those reads checks healthy(), so the first stream error or malformed value stops all further
 * reading. binary_reader turns the events into an xml_document tree with a stack of open elements.
 */
#include "launcher/readers/xml_binary_reader.h"

#include <algorithm>
#include <memory>

#include "core/base/utf8.h"
#include "fs/interfaces/file_object.h"
#include "launcher/readers/xml_document.h"

namespace {

// Strings arrive in blocks of this size at most, so that memory grows only
// with what the stream really holds.
constexpr uint32_t string_block = 4096;
// A 32-bit value needs at most five 7-bit groups, since 5 × 7 = 35 bits.
constexpr int varint_max_bytes = 5;

}  // namespace

bool xml_reader_interface::read_binary(i_file* stream) {
    uint8_t header[2] = {0, 0};
    stream->read_exact(header, 2);  // the version and an ignored byte
    if (stream->has_error()) return false;
    std::unique_ptr<xml_reader_core> reader;
    // Any other version byte leaves reader null, and the call answers false with no handler
    // events.
    if (header[0] == 1) reader = std::make_unique<xml_reader_binary_old>(stream, this);
    if (header[0] == 2) reader = std::make_unique<xml_reader_binary_new>(stream, this);
    return reader && reader->read_document();
}

// ---------------------------------------------------------------------------
// The readers' common parts.

bool xml_reader_core::read_document() {
    handler().start_document();
    // Failures show through healthy() rather than through this return value, and end_document
    // follows start_document even after a failure.
    read_element(0);
    handler().end_document();
    return healthy();
}

bool xml_reader_core::healthy() const { return !malformed_ && stream_->is_ok(); }

bool xml_reader_core::too_deep(int depth) {
    if (depth < xml_max_depth) return false;
    fail_malformed();
    return true;
}

uint8_t xml_reader_core::read_byte() {
    uint8_t byte = 0;
    if (healthy()) stream_->read_exact(&byte, 1);
    // After a failure every byte reads as 0 and the stream is not touched again.
    return healthy() ? byte : 0;
}

uint32_t xml_reader_core::read_varint() {
    uint32_t value = 0;
    for (int index = 0; index < varint_max_bytes && healthy(); ++index) {
        const uint8_t byte = read_byte();
        // Groups are little-endian: the bytes 0x96 0x01 give 0x16 | 0x01 << 7 = 150, and the clear
        // top bit of 0x01 ends the number.
        value |= static_cast<uint32_t>(byte & 0x7F) << (7 * index);  // the fifth byte's top bits fall off
        if (!(byte & 0x80)) return value;
    }
    fail_malformed();  // more than 32 bits, or the stream ended
    return 0;
}

bool xml_reader_core::read_bytes(uint32_t count, std::string& bytes) {
    bytes.clear();
    while (count > 0 && healthy()) {
        // A count of 10000 is read as 4096, 4096 and 1808 bytes, and reading stops after any block
        // that fails.
        const uint32_t block = std::min(count, string_block);
        const size_t filled = bytes.size();
        bytes.resize(filled + block);
        stream_->read_exact(&bytes[filled], block);
        count -= block;
    }
    return healthy();
}

bool xml_reader_core::read_utf8_n(uint32_t count, std::wstring& text) {
    std::string bytes;
    if (!read_bytes(count, bytes)) return false;
    Common::Utf8ToWide(text, reinterpret_cast<const unsigned char*>(bytes.data()), count);
    return true;
}

bool xml_reader_core::read_utf8(std::wstring& text) { return read_utf8_n(read_varint(), text); }

void xml_reader_core::read_text_item() {
    const uint32_t length_word = read_varint();
    // The low bit picks the encoding and the rest is the byte count: 11 means five 8-bit bytes for
    // narrow_text, 10 means five UTF-8 bytes for text.
    if (length_word & 1) {
        std::string text;
        if (read_bytes(length_word >> 1, text)) handler().narrow_text(text);
    } else {
        std::wstring text;
        if (read_utf8_n(length_word >> 1, text)) handler().text(text);
    }
}

bool xml_reader_core::read_name(bool id_zero_ends, std::string& name) {
    const uint32_t id = read_varint();
    // A failed varint also reads as 0, so health is checked first, or that 0 would pass for an end
    // marker.
    if (!healthy() || (id_zero_ends && id == 0)) return false;
    const auto known = names_.find(id);
    if (known != names_.end()) {
        name = known->second;
        return true;
    }
    // An id seen for the first time is followed by its name's length and bytes; later references
    // carry only the id.
    if (!read_bytes(read_varint(), name)) return false;
    names_.emplace(id, name);
    return true;
}

// ---------------------------------------------------------------------------
// Version 1.

bool xml_reader_binary_old::read_element(int depth) {
    std::string name;
    if (too_deep(depth) || !read_name(false, name)) return false;
    handler().start_element(name);

    for (uint8_t attributes = read_byte(); attributes > 0 && healthy(); --attributes) {
        std::string attribute_name;
        std::wstring value;
        if (read_name(false, attribute_name) && read_utf8(value)) handler().attribute(attribute_name, value);
    }

    // Texts interleave with the children, one more text than children; a
    // count of 0 cannot be written by a sound writer.
    const uint32_t texts = read_varint();
    if (texts == 0) fail_malformed();
    std::wstring text;
    if (read_utf8(text)) handler().text(text);
    // With texts = 3 the order is text, child, text, child, text; a failing child stops the loop
    // through healthy().
    for (uint32_t child = 1; child < texts && healthy(); ++child) {
        read_element(depth + 1);
        if (read_utf8(text)) handler().text(text);
    }
    handler().end_element();
    return healthy();
}

// ---------------------------------------------------------------------------
// Version 2.

bool xml_reader_binary_new::read_element(int depth) {
    std::string name;
    // The name comes before the depth check, so the id-0 end marker of a list of children is
    // accepted at any depth.
    if (!read_name(true, name) || too_deep(depth)) return false;  // id 0: the list of children ends
    handler().start_element(name);

    for (;;) {
        std::string attribute_name;
        if (!read_name(true, attribute_name)) break;
        std::wstring value;
        // The low bit of this length word is discarded, and the value is always read as UTF-8.
        if (read_utf8_n(read_varint() >> 1, value)) handler().attribute(attribute_name, value);
    }
    read_text_item();
    while (healthy() && read_element(depth + 1)) read_text_item();
    handler().end_element();
    return healthy();
}

// ---------------------------------------------------------------------------
// The tree builder.

void binary_reader::start_element(const std::string& name) {
    auto element = std::make_unique<xml_element>(name);
    // The raw pointer stays valid after the move, because the tree now owns the element.
    xml_element* opened = element.get();
    if (open_elements_.empty()) {
        document_.set_root(std::move(element));
    } else {
        open_elements_.back()->add_child(std::move(element));
    }
    open_elements_.push_back(opened);
}

void binary_reader::end_element() {
    if (!open_elements_.empty()) open_elements_.pop_back();
}

void binary_reader::attribute(const std::string& name, const std::wstring& value) {
    if (!open_elements_.empty()) open_elements_.back()->attributes.emplace(name, value);
}

void binary_reader::text(const std::wstring& text) {
    // add_child appends a slot, so texts.back() is the slot after the latest child: the first text
    // goes to texts[0], and the text after one child goes to texts[1].
    if (!open_elements_.empty()) open_elements_.back()->texts.back() = text;
}
