// trelvane's scan of the disk interface class key over a registry made from
// the input, with the registry calls of fuzz/native/platform/win32.h acting
// on it as the system's do (sizes in and out, ERROR_MORE_DATA, data that
// need not end in a NUL).  The input is a list of steps:
//   byte s, s % 4 == 0: a new interface key under the class key
//           s % 4 == 1: a new sub-key of the current key, which becomes current
//           s % 4 == 2: back to the current key's parent
//           s % 4 == 3: a value of the current key: name by (s >> 2) % 4
//                       (the last one a name of its own: length byte, bytes),
//                       then a length byte and that many data bytes.
// Every record must hold what a link can give: a model without '_' or '&',
// a serial and a revision without '#'.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "trelvane/drive_table.h"
#include "trelvane/entry_points.h"

namespace {

// The registry's limit of a key name.  Its limit of depth is 512; the walk
// is the same at every level, and each level costs it a 16 KB name buffer,
// so fewer levels keep the runs fast.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxDepth = 32;

struct registry_key_node {
    std::string name;
    registry_key_node* parent = nullptr;
    std::vector<std::unique_ptr<registry_key_node>> sub_keys;
    std::vector<std::pair<std::string, std::string>> values;
    size_t depth = 0;
};

registry_key_node* class_key = nullptr;
size_t interfaces = 0;

registry_key_node* node(HKEY key) { return reinterpret_cast<registry_key_node*>(key); }

registry_key_node* add_sub_key(registry_key_node* parent) {
    auto child = std::make_unique<registry_key_node>();
    child->name = "k" + std::to_string(parent->sub_keys.size());
    child->parent = parent;
    child->depth = parent->depth + 1;
    parent->sub_keys.push_back(std::move(child));
    return parent->sub_keys.back().get();
}

std::unique_ptr<registry_key_node> build_registry(const uint8_t* data, size_t size) {
    auto root = std::make_unique<registry_key_node>();
    registry_key_node* current = nullptr;
    size_t at = 0;
    const auto take_text = [&]() {
        const size_t length = at < size ? data[at++] : 0;
        const size_t available = std::min(length, size - at);
        std::string text(reinterpret_cast<const char*>(data) + at, available);
        at += available;
        return text;
    };
    static const char* const names[] = {"SymbolicLink", "Linked", "symboliclink"};
    interfaces = 0;
    while (at < size) {
        const uint8_t step = data[at++];
        switch (step % 4) {
        case 0:
            current = add_sub_key(root.get());
            ++interfaces;
            break;
        case 1:
            if (current && current->depth < kMaxDepth) current = add_sub_key(current);
            break;
        case 2:
            if (current && current->parent != root.get()) current = current->parent;
            break;
        default: {
            const unsigned which = (step >> 2) % 4;
            std::string name = which < 3 ? names[which] : take_text();
            std::string value = take_text();
            if (current) current->values.emplace_back(std::move(name), std::move(value));
        }
        }
    }
    return root;
}

}  // namespace

LONG WINAPI RegOpenKeyExA(HKEY parent, LPCSTR name, DWORD, REGSAM, PHKEY key) {
    if (parent == HKEY_LOCAL_MACHINE) {
        if (!class_key || std::strcmp(name,
                                      "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
                                      "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}") != 0)
            return ERROR_FILE_NOT_FOUND;
        *key = reinterpret_cast<HKEY>(class_key);
        return ERROR_SUCCESS;
    }
    for (const auto& child : node(parent)->sub_keys) {
        if (child->name == name) {
            *key = reinterpret_cast<HKEY>(child.get());
            return ERROR_SUCCESS;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

LONG WINAPI RegCloseKey(HKEY) { return ERROR_SUCCESS; }

LONG WINAPI RegQueryInfoKeyA(HKEY key, LPSTR, LPDWORD, LPDWORD, LPDWORD sub_keys, LPDWORD, LPDWORD, LPDWORD values,
                             LPDWORD, LPDWORD longest_value_data, LPDWORD, void*) {
    const registry_key_node& k = *node(key);
    DWORD longest = 0;
    for (const auto& value : k.values) longest = std::max<DWORD>(longest, static_cast<DWORD>(value.second.size()));
    if (sub_keys) *sub_keys = static_cast<DWORD>(k.sub_keys.size());
    if (values) *values = static_cast<DWORD>(k.values.size());
    if (longest_value_data) *longest_value_data = longest;
    return ERROR_SUCCESS;
}

// Copies a name with its NUL when the capacity (in characters) holds both.
static LONG copy_name(const std::string& text, LPSTR name, LPDWORD name_length) {
    if (text.size() + 1 > *name_length) return ERROR_MORE_DATA;
    std::memcpy(name, text.c_str(), text.size() + 1);
    *name_length = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

LONG WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_length, LPDWORD, LPSTR, LPDWORD, void*) {
    const registry_key_node& k = *node(key);
    if (index >= k.sub_keys.size()) return ERROR_NO_MORE_ITEMS;
    return copy_name(k.sub_keys[index]->name.substr(0, kMaxKeyName), name, name_length);
}

LONG WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_length, LPDWORD, LPDWORD type, LPBYTE data,
                          LPDWORD data_length) {
    const registry_key_node& k = *node(key);
    if (index >= k.values.size()) return ERROR_NO_MORE_ITEMS;
    const auto& value = k.values[index];
    const LONG named = copy_name(value.first, name, name_length);
    if (named != ERROR_SUCCESS) return named;
    if (type) *type = 3;  // REG_BINARY: the bytes as stored
    if (!data_length) return ERROR_SUCCESS;
    const DWORD needed = static_cast<DWORD>(value.second.size());
    if (data && *data_length < needed) {
        *data_length = needed;
        return ERROR_MORE_DATA;
    }
    if (data) std::memcpy(data, value.second.data(), needed);
    *data_length = needed;
    return ERROR_SUCCESS;
}

namespace {

int WINAPI no_message_box(HWND, LPCSTR, LPCSTR, UINT) { return 1; }

}  // namespace

trelvane::entry_points& trelvane::system_calls() {
    static entry_points calls = {nullptr, nullptr, nullptr, nullptr, no_message_box, nullptr, RegQueryInfoKeyA};
    return calls;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<registry_key_node> root = build_registry(data, size);
    class_key = size > 0 ? root.get() : nullptr;
    trelvane::drive_table table;
    table.scan();
    if (table.records().size() > interfaces) __builtin_trap();
    for (const trelvane::drive_record& record : table.records()) {
        const std::string model = record.get_model();
        if (model.find_first_of("_&") != std::string::npos) __builtin_trap();
        if (record.get_serial().find('#') != std::string::npos) __builtin_trap();
        if (record.get_revision().find('#') != std::string::npos) __builtin_trap();
        if (record.is_linked() && !record.is_attached()) __builtin_trap();
    }
    return 0;
}
