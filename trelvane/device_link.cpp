#include "trelvane/device_link.h"

#include <algorithm>

namespace trelvane {

const char kUselessModel[] = "TRELVANEUSELESSMODEL";

namespace {

bool contains(const std::string& text, const char* token) { return text.find(token) != std::string::npos; }

// The text after the first '#', or all of it when there is none.
std::string after_first_hash(const std::string& text) {
    const std::size_t hash = text.find('#');
    return hash == std::string::npos ? text : text.substr(hash + 1);
}

// The text before the first `stop`, or all of it when there is none.
std::string cut_before(const std::string& text, char stop) { return text.substr(0, text.find(stop)); }

void strip(std::string& text, char padding) {
    const std::size_t first = text.find_first_not_of(padding);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(text.find_last_not_of(padding) + 1);
    text.erase(0, first);
}

// The value of a "Key_" token: from the token up to `stop`, without the key.
// Gives false when the token is absent.
bool token_value(const std::string& text, const std::string& key, char stop, std::string& value) {
    const std::size_t start = text.find(key);
    if (start == std::string::npos) return false;
    value = cut_before(text.substr(start), stop).substr(key.size());
    return true;
}

}  // namespace

bool is_brand_link(const std::string& link) { return contains(link, "Ven_Velmora") || contains(link, "Ven_Dorvik"); }

bool clean_serial(std::string& text) {
    // An instance suffix such as "&0" or "&1".
    if (text.size() < 2) return false;
    if (text[text.size() - 2] == '&') text.erase(text.size() - 2);
    strip(text, '_');
    strip(text, ' ');
    if (text.size() < 2) return false;
    if (text.compare(text.size() - 2, 2, "&0") == 0) text.erase(text.size() - 2);
    // A generated id like 7&3f2&0 carries no serial number.
    if (text.empty()) return false;
    if (text.size() >= 2 && text[1] == '&') text = "N/A";
    return true;
}

void underscores_to_spaces(std::string& text) { std::replace(text.begin(), text.end(), '_', ' '); }

bool parse_device_link(const std::string& link, link_texts& texts) {
    const std::string tail = after_first_hash(link);
    std::string serial = cut_before(after_first_hash(tail), '#');
    if (!clean_serial(serial)) return false;

    link_texts parsed = texts;
    parsed.serial = serial;
    std::string value;
    if (token_value(tail, "Prod_", '&', value)) {
        underscores_to_spaces(value);
        parsed.model = value;
    } else {
        parsed.model += "Unknown";
    }
    if (token_value(tail, "Rev_", '#', value)) {
        parsed.revision = value;
    } else {
        parsed.revision += "Unknown";
    }
    texts = parsed;
    return true;
}

}  // namespace trelvane
