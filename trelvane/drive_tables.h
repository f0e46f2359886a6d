// The built-in tables that decide the colour of a drive's name.
#pragma once

#include <array>
#include <string>

#include "platform/win32.h"

namespace trelvane {

// Model numbers of drives for which a firmware update exists.
extern const std::array<const char*, 39> update_models;
// Firmware revisions that need no update.
extern const std::array<const char*, 19> current_revisions;

// Exact, case-sensitive comparisons of the whole text.
bool is_update_model(const std::string& model);
bool is_current_revision(const std::string& revision);

constexpr COLORREF kRedName = RGB(0xFF, 0x00, 0x00);
constexpr COLORREF kGreenName = RGB(0x00, 0x80, 0x00);
constexpr COLORREF kOddRowBackground = RGB(0xF0, 0xF0, 0xFF);

// Red for a listed model whose revision is not listed, green otherwise.
COLORREF name_colour(const std::string& model, const std::string& revision);

}  // namespace trelvane
