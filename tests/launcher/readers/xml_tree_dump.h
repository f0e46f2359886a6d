// A compact text form of an element tree for comparing in tests:
// name{attribute=value,...}[|text| child |text| ...].
#pragma once

#include <string>

#include "launcher/readers/xml_document.h"

// Names are widened byte by byte, and attributes are joined by commas in their stored order.
// texts.at(0) and texts.at(i + 1) need one more text than there are children, and they throw
// std::out_of_range otherwise.
inline std::wstring dump_tree(const xml_element& element) {
    std::wstring out(element.name.begin(), element.name.end());
    if (!element.attributes.empty()) {
        out += L'{';
        for (const auto& attribute : element.attributes) {
            if (out.back() != L'{') out += L',';
            out += std::wstring(attribute.first.begin(), attribute.first.end()) + L'=' + attribute.second;
        }
        out += L'}';
    }
    out += L"[|" + element.texts.at(0) + L'|';
    for (size_t i = 0; i < element.children.size(); ++i) {
        out += L' ' + dump_tree(*element.children[i]) + L" |" + element.texts.at(i + 1) + L'|';
    }
    return out + L']';
}
