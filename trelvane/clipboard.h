#pragma once

#include <string>

#include "platform/win32.h"

namespace trelvane {

// Replaces the clipboard's contents with `text` as CF_TEXT, `owner` owning
// the clipboard.  False when any step failed; the clipboard is closed again
// on every path.
bool copy_to_clipboard(HWND owner, const std::string& text);

}  // namespace trelvane
