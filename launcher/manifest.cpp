#include "launcher/manifest.h"

#include <cctype>

std::string to_lower_copy(const std::string& text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool is_true_value(const std::string& text) {
    const std::string lower = to_lower_copy(text);
    return lower == "true" || lower == "1";
}

std::wstring widen_bytes(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    for (size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
    return wide;
}
