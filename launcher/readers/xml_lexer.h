// The tokenizer of the text XML form.  It reads its stream front to back and
// keeps only the bytes from the current token's start on, so a token of any
// length may span refills.  Whitespace in text and attribute values is folded
// here; the parser only joins the pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class i_file;

enum class xml_token {
    end_of_input = 0,
    error = 1,
    start_tag = 2,        // '<' and a name
    tag_close = 3,        // '>'
    empty_tag_close = 4,  // "/>"
    end_tag = 5,          // "</" and a name
    attribute_name = 6,
    attribute_value_open = 7,  // '=' and an opening quote
    text = 8,
    binary_magic = 9,  // "BXML" at the very start
};

class xml_lexer {
public:
    // Reads the first token at once.
    explicit xml_lexer(i_file* stream);

    // Calls after the end of input do nothing.
    void next_token();

    xml_token token() const { return token_; }
    const std::string& name() const { return name_; }
    const std::wstring& text() const { return text_; }
    int line() const { return line_; }
    int column() const { return column_; }

private:
    enum class state { start, content, cdata, tag, double_quoted, single_quoted, comment, processing_instruction };
    // How whitespace met now is treated: dropped (after a start tag's name,
    // an opening or closing quote), or folded into one pending space that
    // goes in front of the next piece of text.
    enum class whitespace { in_text, pending_space, drop };

    // One step of the current state: true when a token was produced.
    bool step();
    bool step_start();
    bool step_content();
    bool step_markup();
    bool step_cdata();
    bool step_tag();
    bool step_equals();
    bool step_attribute_value(char quote);
    bool step_skipped_section(const char* terminator);

    void read_name();
    bool read_reference();
    bool read_character_reference();
    bool read_text_run(bool (*ends_run)(unsigned char, char), char quote);
    bool decode_run();
    void note_whitespace();

    bool finish(xml_token token);
    // Ends with an error token, or the end of input when the failure left
    // the cursor at the very end.
    bool fail(bool step_past);
    bool emit_text();
    bool emit_character(wchar_t character, size_t length);

    // Counts the bytes from the mark up to `up_to` into line and column and
    // moves the mark there.
    void count_consumed(size_t up_to);
    // Makes at least `count` bytes from the cursor on available, unless the
    // input ends first.
    void ensure(size_t count);
    void refill(uint32_t wanted);
    bool has(size_t offset) const { return cursor_ + offset < buffer_.size(); }
    unsigned char byte_at(size_t offset);  // 0 past the end
    bool looking_at(const char* literal, size_t offset = 0);
    void skip_while(bool (*keep)(unsigned char));

    state state_ = state::start;
    whitespace whitespace_ = whitespace::drop;
    i_file* stream_;
    bool end_of_input_ = false;
    int line_ = 1;
    int column_ = 0;
    std::string buffer_;
    size_t mark_ = 0;
    size_t cursor_ = 0;
    xml_token token_ = xml_token::error;
    std::string name_;
    std::wstring text_;
};
