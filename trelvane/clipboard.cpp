#include "trelvane/clipboard.h"

#include <cstring>

namespace trelvane {

namespace {

class open_clipboard {
public:
    explicit open_clipboard(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
    ~open_clipboard() {
        if (open_) CloseClipboard();
    }
    open_clipboard(const open_clipboard&) = delete;
    open_clipboard& operator=(const open_clipboard&) = delete;

    explicit operator bool() const { return open_; }

private:
    bool open_;
};

// A movable block holding the text and its NUL; null when out of memory.
HGLOBAL text_block(const std::string& text) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (!block) return nullptr;
    void* bytes = GlobalLock(block);
    if (!bytes) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    return block;
}

}  // namespace

bool copy_to_clipboard(HWND owner, const std::string& text) {
    const open_clipboard clipboard(owner);
    if (!clipboard || !EmptyClipboard()) return false;
    const HGLOBAL block = text_block(text);
    if (!block) return false;
    // The clipboard owns the block only once SetClipboardData succeeded.
    if (!SetClipboardData(CF_TEXT, block)) {
        GlobalFree(block);
        return false;
    }
    return true;
}

}  // namespace trelvane
