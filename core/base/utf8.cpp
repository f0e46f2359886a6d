#include "core/base/utf8.h"

namespace Common {

namespace {

// Reads through the counted bytes only: a continuation byte that would lie
// at or beyond the end is treated as not being one.
class ByteCursor {
public:
    ByteCursor(const unsigned char* data, uint32_t count) : data_(data), count_(count) {}

    bool AtEnd() const { return consumed_ >= count_; }
    unsigned char Lead() const { return data_[consumed_]; }
    bool IsContinuation(uint32_t ahead, unsigned char minimum = 0x80) const {
        if (consumed_ + ahead >= count_) return false;
        const unsigned char b = data_[consumed_ + ahead];
        return b >= minimum && b <= 0xBF;
    }
    unsigned char At(uint32_t ahead) const { return data_[consumed_ + ahead]; }
    void Skip(uint32_t n) { consumed_ += n; }

private:
    const unsigned char* data_;
    uint32_t count_;
    uint32_t consumed_ = 0;
};

// The length of the valid sequence at the cursor (1 to 3), 0 when invalid;
// the decoded unit goes to `unit`.
uint32_t DecodeSequence(const ByteCursor& in, wchar_t& unit) {
    const unsigned char lead = in.Lead();
    if (lead < 0x80) {
        unit = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF && in.IsContinuation(1)) {
        unit = static_cast<wchar_t>(((lead & 0x1F) << 6) | (in.At(1) & 0x3F));
        return 2;
    }
    // After 0xE0 the first continuation byte must be at least 0xA0 (no
    // overlong forms); encoded surrogates are let through as they are.
    if (lead >= 0xE0 && lead <= 0xEF && in.IsContinuation(1, lead == 0xE0 ? 0xA0 : 0x80) && in.IsContinuation(2)) {
        unit = static_cast<wchar_t>(((lead & 0x0F) << 12) | ((in.At(1) & 0x3F) << 6) | (in.At(2) & 0x3F));
        return 3;
    }
    return 0;
}

}  // namespace

bool Utf8ToWide(std::wstring& out, const unsigned char* data, uint32_t count) {
    out.clear();
    bool clean = true;
    for (ByteCursor in(data, count); !in.AtEnd();) {
        if (in.Lead() == 0) break;
        wchar_t unit = 0;
        const uint32_t length = DecodeSequence(in, unit);
        if (length == 0) {
            out.push_back(L'?');
            clean = false;
            in.Skip(1);
        } else {
            out.push_back(unit);
            in.Skip(length);
        }
    }
    return clean;
}

}  // namespace Common
