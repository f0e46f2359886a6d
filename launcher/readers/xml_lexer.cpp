/*
 * Turns a stream into XML tokens on demand. Each next_token runs the state machine's step
 * functions until one finishes a token, and the parser reads token(), name() and text() before
 * asking for the next one. Bytes are pulled into buffer_ in blocks. mark_ marks where the current
 * step began and cursor_ how far it has read, and count_consumed turns the bytes between them into
 * line and column before refill drops them. Text is checked as UTF-8, and references become
 * single-character text tokens. A run of whitespace collapses into one space at the front of the
 * next text token, or is dropped after a start tag and before an end tag.
 */
#include "launcher/readers/xml_lexer.h"

#include <algorithm>
#include <cstring>

#include "fs/interfaces/file_object.h"

namespace {

// Outside the start state the buffer grows by this many bytes per refill.
constexpr uint32_t refill_block = 1024;

bool is_whitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool is_name_start(unsigned char c) {
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_name_char(unsigned char c) { return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9'); }
bool is_decimal_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(unsigned char c) { return is_decimal_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned hex_value(unsigned char c) {
    if (is_decimal_digit(c)) return c - '0';
    // Setting bit 0x20 folds 'A' to 'F' onto 'a' to 'f', so 'C' gives 12.
    return (c | 0x20) - 'a' + 10;
}

// Ends of the text runs.  `quote` is the closing quote of an attribute value,
// or 0 outside one.
bool ends_content_run(unsigned char c, char quote) {
    // Bytes below 33 include the space, so a run stops at every whitespace byte, and spaces reach
    // the text only through the pending-space rule.
    return c < 33 || c == '&' || c == '<' || (quote != 0 && c == static_cast<unsigned char>(quote));
}
bool ends_cdata_run(unsigned char c, char) { return c < 32 || c == ']'; }

bool in_range(const unsigned char* at, const unsigned char* end, unsigned char low, unsigned char high) {
    return at < end && *at >= low && *at <= high;
}

// Decodes one character at `at`; answers its length, 0 when the bytes do not
// form an accepted character.  One- to three-byte forms only, no overlong
// forms, no surrogates, no U+FFFE or U+FFFF, nothing below U+0020.
size_t decode_utf8_character(const unsigned char* at, const unsigned char* end, wchar_t& unit) {
    const unsigned char lead = *at;
    if (lead >= 0x20 && lead <= 0x7F) {
        unit = static_cast<wchar_t>(lead);
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!in_range(at + 1, end, 0x80, 0xBF)) return 0;
        unit = static_cast<wchar_t>((lead & 0x1F) << 6 | (at[1] & 0x3F));
        return 2;
    }
    // Leads from 0x80 to 0xC1 and from 0xF0 up are refused, so nothing above U+FFFF is produced;
    // for example E2 82 AC decodes to U+20AC.
    if (lead < 0xE0 || lead > 0xEF) return 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    // These bounds exclude the overlong three-byte forms after 0xE0 and the surrogates U+D800 to
    // U+DFFF after 0xED.
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
    if (!in_range(at + 1, end, second_low, second_high)) return 0;
    // After EF BF the third byte stops at 0xBD, which refuses U+FFFE and U+FFFF.
    const unsigned char third_high = (lead == 0xEF && at[1] == 0xBF) ? 0xBD : 0xBF;
    if (!in_range(at + 2, end, 0x80, third_high)) return 0;
    unit = static_cast<wchar_t>((lead & 0x0F) << 12 | (at[1] & 0x3F) << 6 | (at[2] & 0x3F));
    return 3;
}

struct entity {
    const char* name;  // with its ';'
    wchar_t character;
};
constexpr entity predefined_entities[] = {
    {"amp;", L'&'}, {"apos;", L'\''}, {"gt;", L'>'}, {"lt;", L'<'}, {"quot;", L'"'},
};

}  // namespace

xml_lexer::xml_lexer(i_file* stream) : stream_(stream) { next_token(); }

void xml_lexer::next_token() {
    // Once the end is reached, the token stays end_of_input however often this is called.
    if (token_ == xml_token::end_of_input) return;
    name_.clear();
    text_.clear();
    while (!step()) {
    }
}

bool xml_lexer::step() {
    // Moving mark_ up to cursor_ makes the current step's bytes start at mark_.
    count_consumed(cursor_);
    switch (state_) {
    case state::start: return step_start();
    case state::content: return step_content();
    case state::cdata: return step_cdata();
    case state::tag: return step_tag();
    case state::double_quoted: return step_attribute_value('"');
    case state::single_quoted: return step_attribute_value('\'');
    case state::comment: return step_skipped_section("-->");
    case state::processing_instruction: return step_skipped_section("?>");
    }
    return fail(false);
}

// ---------------------------------------------------------------------------
// Position and buffer.

void xml_lexer::count_consumed(size_t up_to) {
    for (; mark_ < up_to; ++mark_) {
        const unsigned char c = static_cast<unsigned char>(buffer_[mark_]);
        if (c == '\t') {
            // Tab stops fall every eight columns: from column 3 or 7 a tab moves to 8, and from 8
            // it moves to 16.
            column_ = (column_ | 7) + 1;
        } else if (c == '\n') {
            ++line_;
            column_ = 0;
        } else {
            ++column_;
        }
    }
}

void xml_lexer::ensure(size_t count) {
    while (buffer_.size() - cursor_ < count && !end_of_input_) {
        // At the start only the bytes asked for are read, so that a binary
        // document's reader finds the stream right after the magic.
        const size_t wanted = state_ == state::start ? count - (buffer_.size() - cursor_) : refill_block;
        refill(static_cast<uint32_t>(wanted));
    }
}

void xml_lexer::refill(uint32_t wanted) {
    buffer_.erase(0, mark_);
    cursor_ -= mark_;
    mark_ = 0;
    const size_t old_size = buffer_.size();
    buffer_.resize(old_size + wanted);
    uint32_t got = 0;
    stream_->read(&buffer_[old_size], wanted, &got);
    // A stream that reports more than it was asked for is held to the request, so the buffer keeps
    // only bytes that were actually filled.
    got = std::min(got, wanted);
    buffer_.resize(old_size + got);
    if (got == 0) {
        // A failing stream looks like the end here; the document's load
        // finds its error in the stream's slot.
        end_of_input_ = true;
        buffer_.push_back('\0');
    }
}

unsigned char xml_lexer::byte_at(size_t offset) {
    ensure(offset + 1);
    // Past the available data this answers 0, which ends every text run.
    return has(offset) ? static_cast<unsigned char>(buffer_[cursor_ + offset]) : 0;
}

bool xml_lexer::looking_at(const char* literal, size_t offset) {
    const size_t length = std::strlen(literal);
    ensure(offset + length);
    // Checking the last byte first keeps compare within the buffer when the stream ended early.
    return has(offset + length - 1) && buffer_.compare(cursor_ + offset, length, literal) == 0;
}

void xml_lexer::skip_while(bool (*keep)(unsigned char)) {
    while (keep(byte_at(0)) && has(0)) ++cursor_;
}

// ---------------------------------------------------------------------------
// Token endings.

bool xml_lexer::finish(xml_token token) {
    token_ = token;
    return true;
}

bool xml_lexer::fail(bool step_past) {
    if (step_past && has(0)) ++cursor_;
    // A failure met only because all input is used up reads as end_of_input, which is what the
    // text parser expects after the root.
    const bool at_end = end_of_input_ && cursor_ == buffer_.size();
    return finish(at_end ? xml_token::end_of_input : xml_token::error);
}

bool xml_lexer::emit_text() {
    // The pending space goes at the front, so "a b" in content becomes the tokens "a" and " b".
    if (whitespace_ == whitespace::pending_space) text_.insert(text_.begin(), L' ');
    whitespace_ = whitespace::in_text;
    return finish(xml_token::text);
}

bool xml_lexer::emit_character(wchar_t character, size_t length) {
    cursor_ += length;
    text_.assign(1, character);
    return emit_text();
}

void xml_lexer::note_whitespace() {
    ++cursor_;
    // Whitespace counts only after text: in the drop state it is ignored, and further whitespace
    // leaves a pending space as it is.
    if (whitespace_ == whitespace::in_text) whitespace_ = whitespace::pending_space;
}

// ---------------------------------------------------------------------------
// Pieces shared by several states.

void xml_lexer::read_name() {
    const size_t start = cursor_ - mark_;  // refills move the buffer, not the mark's offset
    skip_while(is_name_char);
    name_.assign(buffer_, mark_ + start, cursor_ - (mark_ + start));
}

bool xml_lexer::read_reference() {
    for (const entity& e : predefined_entities) {
        // The entity names include the ';', so "&amp;" is five bytes: the '&' plus "amp;".
        if (looking_at(e.name, 1)) return emit_character(e.character, 1 + std::strlen(e.name));
    }
    if (byte_at(1) == '#') return read_character_reference();
    return fail(false);
}

bool xml_lexer::read_character_reference() {
    const bool hex = byte_at(2) == 'x';
    // Skips "&#" or "&#x"; only a lower-case x selects hexadecimal.
    cursor_ += hex ? 3 : 2;
    uint32_t value = 0;
    size_t digits = 0;
    // For "&#x41;" the digits 4 and 1 give 4 × 16 + 1 = 65.
    for (unsigned char c = byte_at(0); has(0) && (hex ? is_hex_digit(c) : is_decimal_digit(c)); c = byte_at(0)) {
        const unsigned digit = hex ? hex_value(c) : c - '0';
        value = value > 0xFFFF ? value : value * (hex ? 16 : 10) + digit;  // saturates above any accepted value
        ++digits;
        ++cursor_;
    }
    if (digits == 0 || byte_at(0) != ';') return fail(false);
    // A NUL would cut the text short wherever it is used as a C string (a
    // child's command line), so it is refused like the other non-characters.
    if (value == 0 || value > 0xFFFD || (value >= 0xD800 && value <= 0xDFFF)) return fail(false);
    return emit_character(static_cast<wchar_t>(value), 1);
}

bool xml_lexer::read_text_run(bool (*ends_run)(unsigned char, char), char quote) {
    // The NUL after the end of input ends every run.
    for (unsigned char c = byte_at(0); has(0) && !ends_run(c, quote); c = byte_at(0)) ++cursor_;
    // finish is used rather than fail, so an invalid byte is always an error and never
    // end_of_input.
    if (!decode_run()) return finish(xml_token::error);
    return emit_text();
}

bool xml_lexer::decode_run() {
    // The run spans mark_ to cursor_ because each step starts with mark_ at the run's first byte.
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(buffer_.data()) + mark_;
    const unsigned char* end = reinterpret_cast<const unsigned char*>(buffer_.data()) + cursor_;
    for (const unsigned char* at = begin; at < end;) {
        wchar_t unit = 0;
        const size_t length = decode_utf8_character(at, end, unit);
        if (length == 0) {
            // Point the position at the offending byte.
            count_consumed(mark_ + static_cast<size_t>(at - begin));
            return false;
        }
        text_.push_back(unit);
        at += length;
    }
    return true;
}

// ---------------------------------------------------------------------------
// States.

bool xml_lexer::step_start() {
    const bool binary = looking_at("BXML");
    // Only input that does not start with the magic is checked for a UTF-8 byte order mark, which
    // is skipped.
    const bool byte_order_mark = !binary && looking_at("\xEF\xBB\xBF");
    state_ = state::content;
    if (binary) {
        cursor_ += 4;
        return finish(xml_token::binary_magic);
    }
    if (byte_order_mark) cursor_ += 3;
    return false;
}

bool xml_lexer::step_content() {
    const unsigned char c = byte_at(0);
    if (is_whitespace(c)) {
        note_whitespace();
        return false;
    }
    // Other control bytes, and the 0 read at the end of input, fail here.
    if (c < 33) return fail(true);
    if (c == '<') return step_markup();
    if (c == '&') return read_reference();
    return read_text_run(ends_content_run, 0);
}

bool xml_lexer::step_markup() {
    if (looking_at("<!--")) {
        cursor_ += 4;
        state_ = state::comment;
        return false;
    }
    if (looking_at("<![CDATA[")) {
        // A pending space goes out on its own first, so that it survives.
        if (whitespace_ == whitespace::pending_space) return emit_text();
        cursor_ += 9;
        state_ = state::cdata;
        whitespace_ = whitespace::in_text;
        return false;
    }
    const unsigned char next = byte_at(1);
    if (next == '/' && is_name_start(byte_at(2))) {
        cursor_ += 2;
        read_name();
        state_ = state::tag;
        whitespace_ = whitespace::in_text;  // whitespace before an end tag is dropped
        return finish(xml_token::end_tag);
    }
    if (next == '?') {
        cursor_ += 2;
        state_ = state::processing_instruction;
        return false;
    }
    if (is_name_start(next)) {
        // A pending space goes out first as a token of its own; the '<' is met again on the next
        // call, with no space pending.
        if (whitespace_ == whitespace::pending_space) return emit_text();
        cursor_ += 1;
        read_name();
        state_ = state::tag;
        // Whitespace right after the start tag, before its first text, is then ignored.
        whitespace_ = whitespace::drop;
        return finish(xml_token::start_tag);
    }
    // Any other markup, such as a "<!" that opens neither a comment nor CDATA, is refused.
    return fail(false);
}

bool xml_lexer::step_cdata() {
    const unsigned char c = byte_at(0);
    // Inside CDATA, tabs and newlines are kept, each as its own one-character text token, and
    // carriage returns are dropped.
    if (c == '\t' || c == '\n') return emit_character(static_cast<wchar_t>(c), 1);
    if (c == '\r') {
        ++cursor_;
        return false;
    }
    if (c < 32) return fail(true);
    if (c == ']') {
        // A lone ']' is literal text and does not end the section.
        if (!looking_at("]]>")) return emit_character(L']', 1);
        cursor_ += 3;
        state_ = state::content;
        return emit_text();  // the section's end is an empty piece of text
    }
    return read_text_run(ends_cdata_run, 0);
}

bool xml_lexer::step_tag() {
    const unsigned char c = byte_at(0);
    if (is_whitespace(c)) {
        ++cursor_;
        return false;
    }
    if (c == '/') {
        if (byte_at(1) != '>') return fail(false);
        cursor_ += 2;
        state_ = state::content;
        // After "/>" the next whitespace counts as following text and becomes a pending space.
        whitespace_ = whitespace::in_text;
        return finish(xml_token::empty_tag_close);
    }
    if (c == '>') {
        ++cursor_;
        state_ = state::content;
        return finish(xml_token::tag_close);
    }
    if (is_name_start(c)) {
        read_name();
        return finish(xml_token::attribute_name);
    }
    if (c == '=') return step_equals();
    return fail(true);
}

bool xml_lexer::step_equals() {
    const size_t after_equals = cursor_ - mark_ + 1;
    ++cursor_;
    skip_while(is_whitespace);
    const unsigned char quote = byte_at(0);
    if (quote != '"' && quote != '\'') {
        // On a missing quote the position goes back to just past the '=', undoing the whitespace
        // skip, so the failure points there; the offset is kept relative to mark_ because
        // skip_while may refill and shift the buffer.
        cursor_ = mark_ + after_equals;
        return fail(false);
    }
    ++cursor_;
    state_ = quote == '"' ? state::double_quoted : state::single_quoted;
    whitespace_ = whitespace::drop;
    return finish(xml_token::attribute_value_open);
}

bool xml_lexer::step_attribute_value(char quote) {
    const unsigned char c = byte_at(0);
    if (is_whitespace(c)) {
        note_whitespace();
        return false;
    }
    if (c == static_cast<unsigned char>(quote)) {
        ++cursor_;
        state_ = state::tag;
        whitespace_ = whitespace::drop;  // whitespace before the closing quote is dropped
        return false;
    }
    if (c == '&') return read_reference();
    // A '<', or a control byte other than whitespace, cannot appear in an attribute value.
    if (c == '<' || c < 32) return fail(true);
    // The run also ends at the closing quote, while the other quote character is ordinary text.
    return read_text_run(ends_content_run, quote);
}

// Comments and processing instructions: skipped up to their terminator.
bool xml_lexer::step_skipped_section(const char* terminator) {
    const unsigned char c = byte_at(0);
    // Tabs and line breaks are allowed inside; the 0 at the end of input fails, so a section left
    // open ends the token stream.
    if (c < 32 && !(c == '\t' || c == '\n' || c == '\r')) return fail(false);
    if (looking_at(terminator)) {
        cursor_ += std::strlen(terminator);
        state_ = state::content;
        return false;
    }
    ++cursor_;
    return false;
}
