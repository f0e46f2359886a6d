#include "trelvane/drive_table.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/win32.h"
#include "trelvane/device_link.h"
#include "trelvane/entry_points.h"

namespace trelvane {

namespace {

// GUID_DEVINTERFACE_DISK; each direct sub-key is one device interface.
constexpr char kDiskClassKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
    "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
constexpr DWORD kKeyNameCapacity = 255;
constexpr DWORD kValueNameCapacity = 16383;
// Value data beyond this is not read: a device link or a flag is far
// shorter, and a key's largest value must not size a buffer without bound.
constexpr DWORD kValueDataCapacity = 64 * 1024;
// Keys met while walking: a registry link is opened as the link itself,
// never followed, so that a link back up the tree cannot make the walk
// endless.  On a link key the walk finds only its own value
// ("SymbolicLinkValue"), which it ignores.
constexpr DWORD kWalkedKeyOptions = REG_OPTION_OPEN_LINK;

class registry_key {
public:
    registry_key(HKEY parent, const char* name, DWORD options = 0) {
        if (RegOpenKeyExA(parent, name, options, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
    }
    ~registry_key() {
        if (key_) RegCloseKey(key_);
    }
    registry_key(const registry_key&) = delete;
    registry_key& operator=(const registry_key&) = delete;

    explicit operator bool() const { return key_ != nullptr; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

struct key_info {
    DWORD sub_keys = 0;
    DWORD values = 0;
    DWORD largest_data = 0;
};

bool query_key_info(HKEY key, key_info& info) {
    return system_calls().query_key_info(key, nullptr, nullptr, nullptr, &info.sub_keys, nullptr, nullptr,
                                         &info.values, nullptr, &info.largest_data, nullptr,
                                         nullptr) == ERROR_SUCCESS;
}

bool sub_key_name(HKEY key, DWORD index, std::string& name) {
    char buffer[kKeyNameCapacity];
    DWORD length = kKeyNameCapacity;
    if (RegEnumKeyExA(key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;
    name.assign(buffer, length);
    return true;
}

struct interface_state {
    link_texts texts;
    bool attached = false;
    bool linked = false;
};

// A value's data as read; no bytes for a value too large to read.
struct value_data {
    const char* bytes;
    DWORD length;
};

// Registry data taken as 8-bit text: up to its first NUL, never past the
// length the registry returned (string data need not be terminated).
std::string data_as_text(const value_data& data) {
    const char* const end = data.bytes + data.length;
    return std::string(data.bytes, std::find(data.bytes, end, '\0'));
}

// A number of up to four little-endian bytes; false for longer data.
bool data_as_number(const value_data& data, std::uint32_t& number) {
    if (!data.bytes || data.length > 4) return false;
    number = 0;
    for (DWORD i = 0; i < data.length; ++i)
        number |= static_cast<std::uint32_t>(static_cast<unsigned char>(data.bytes[i])) << (8 * i);
    return true;
}

void warn_unreadable_link() {
    system_calls().message_box(nullptr,
                               "Index out of range exception caught.  The device id string "
                               "was unreadable by Trelvane.",
                               "Trelvane", MB_ICONWARNING | MB_OK);
}

void take_value(const std::string& name, const value_data& data, interface_state& state) {
    if (name == "SymbolicLink") {
        if (!data.bytes) return;  // no device link is that long
        const std::string link = data_as_text(data);
        if (is_brand_link(link) && !parse_device_link(link, state.texts)) warn_unreadable_link();
    } else if (name == "Linked") {
        state.attached = true;
        std::uint32_t number = 0;
        if (data_as_number(data, number) && number == 1) state.linked = true;
    }
}

void walk_values(HKEY key, const key_info& info, interface_state& state) {
    std::vector<char> name(kValueNameCapacity);
    // One buffer for every value of the key, at least one byte so that the
    // system always gets one to fill.
    std::vector<char> data(std::max<DWORD>(1, std::min(info.largest_data, kValueDataCapacity)));
    for (DWORD index = 0; index < info.values; ++index) {
        // Both sizes are in-out: each call must get the full capacities again.
        DWORD name_length = kValueNameCapacity;
        DWORD data_length = static_cast<DWORD>(data.size());
        const LONG result = RegEnumValueA(key, index, name.data(), &name_length, nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(data.data()), &data_length);
        value_data value = {data.data(), data_length};
        if (result == ERROR_MORE_DATA) {
            // Too large to read: its name alone still counts.
            name_length = kValueNameCapacity;
            if (RegEnumValueA(key, index, name.data(), &name_length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                continue;
            value.bytes = nullptr;
        } else if (result != ERROR_SUCCESS) {
            continue;
        }
        take_value(std::string(name.data(), name_length), value, state);
    }
}

// Sub-keys first, then the key's own values; the state is shared by the
// whole walk of one interface.
void walk_key(HKEY key, interface_state& state) {
    key_info info;
    if (!query_key_info(key, info)) return;
    for (DWORD index = 0; index < info.sub_keys; ++index) {
        std::string name;
        if (!sub_key_name(key, index, name)) continue;
        const registry_key sub_key(key, name.c_str(), kWalkedKeyOptions);
        if (sub_key) walk_key(sub_key.get(), state);
    }
    walk_values(key, info, state);
}

}  // namespace

drive_record::drive_record(std::string model, std::string serial, std::string revision, bool attached, bool linked)
    : model_(std::move(model)),
      serial_(std::move(serial)),
      revision_(std::move(revision)),
      attached_(attached),
      linked_(linked) {}

void drive_table::add(std::string model, std::string serial, std::string revision, bool attached, bool linked) {
    records_.emplace_back(std::move(model), std::move(serial), std::move(revision), attached, linked);
}

void drive_table::scan() {
    const registry_key class_key(HKEY_LOCAL_MACHINE, kDiskClassKey);
    key_info info;
    if (!class_key || !query_key_info(class_key.get(), info)) return;
    for (DWORD index = 0; index < info.sub_keys; ++index) {
        std::string name;
        if (!sub_key_name(class_key.get(), index, name)) continue;
        const registry_key interface_key(class_key.get(), name.c_str(), kWalkedKeyOptions);
        if (!interface_key) continue;
        interface_state state;
        walk_key(interface_key.get(), state);
        if (state.texts.model.find(kUselessModel) != std::string::npos) continue;
        add(state.texts.model, state.texts.serial, state.texts.revision, state.attached, state.linked);
    }
}

}  // namespace trelvane
