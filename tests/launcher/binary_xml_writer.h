// Writes binary XML documents piece by piece, for tests.
#pragma once

#include <cstdint>
#include <string>

// Writes binary documents piece by piece.
class binary_writer {
public:
    explicit binary_writer(uint8_t version) : bytes_("BXML") {
        byte(version);
        byte(0);
    }
    binary_writer& byte(uint8_t value) {
        bytes_ += static_cast<char>(value);
        return *this;
    }
    binary_writer& varint(uint32_t value) {
        for (; value >= 0x80; value >>= 7) byte(static_cast<uint8_t>(value | 0x80));
        return byte(static_cast<uint8_t>(value));
    }
    binary_writer& raw(const std::string& text) {
        bytes_ += text;
        return *this;
    }
    // A name reference: the id with the name's bytes the first time it is
    // used, the id alone afterwards.
    binary_writer& name(uint32_t id, const std::string& first_use = "") {
        varint(id);
        return first_use.empty() ? *this : varint(static_cast<uint32_t>(first_use.size())).raw(first_use);
    }
    binary_writer& string(const std::string& utf8) { return varint(static_cast<uint32_t>(utf8.size())).raw(utf8); }
    // Version 2 pieces.
    binary_writer& attribute(uint32_t id, const std::string& first_use, const std::string& value) {
        return name(id, first_use).varint(static_cast<uint32_t>(value.size() << 1)).raw(value);
    }
    binary_writer& text_item(const std::string& text, bool narrow = false) {
        return varint(static_cast<uint32_t>(text.size() << 1 | (narrow ? 1 : 0))).raw(text);
    }
    binary_writer& end_of_list() { return varint(0); }

    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};
