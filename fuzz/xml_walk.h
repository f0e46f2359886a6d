// What the fuzzers do with a loaded document: the launcher's own reads of
// the manifest, then every element, attribute and text once, without
// recursion.  A tree whose texts do not pair up with its children aborts.
#pragma once

#include <cstdlib>
#include <vector>

#include "launcher/manifest.h"
#include "launcher/readers/xml_document.h"

inline void walk_manifest(const xml_element& root) {
    const xml_element* extract_files = root.find_child("extract_files");
    if (!extract_files) return;
    for (const auto& entry : extract_files->children) {
        entry->attribute("name", L"");
        is_true_value(entry->attribute_narrow("exe", ""));
        widen_bytes(entry->attribute_narrow("parameters", ""));
    }
}

inline void walk_tree(const xml_element& root) {
    size_t units = 0;
    std::vector<const xml_element*> pending{&root};
    while (!pending.empty()) {
        const xml_element* element = pending.back();
        pending.pop_back();
        if (element->texts.size() != element->children.size() + 1) std::abort();
        units += element->name.size();
        for (const auto& attribute : element->attributes) units += attribute.first.size() + attribute.second.size();
        for (const auto& text : element->texts) units += text.size();
        for (const auto& child : element->children) {
            if (child->parent != element) std::abort();
            pending.push_back(child.get());
        }
    }
    // Keeps the reads from being optimised away.
    if (units == SIZE_MAX) std::abort();
}

inline void load_and_walk(i_file* stream) {
    xml_document document;
    int line = 0, column = 0;
    document.load(stream, line, column);
    if (line < 1 || column < 1) std::abort();
    if (!document.root()) return;
    walk_manifest(*document.root());
    walk_tree(*document.root());
}
