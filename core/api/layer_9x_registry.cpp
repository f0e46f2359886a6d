// The 9x layer's registry.
#include "core/api/layer_9x.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/api/ansi_text.h"

namespace Windows {

namespace {

// Widens the REG_SZ-style data of `bytes` ANSI bytes into a caller's data
// buffer of `capacity` bytes, which need not be aligned for wide text.
void WidenRegistryData(const char* ansi, DWORD bytes, BYTE* data, DWORD capacity) {
    std::vector<wchar_t> wide(bytes ? bytes : 1);
    const int units =
        bytes ? MultiByteToWideChar(CP_ACP, 0, ansi, ClampToInt(bytes), wide.data(), ClampToInt(bytes)) : 0;
    const size_t wideBytes = static_cast<size_t>(units) * sizeof(wchar_t);
    std::memcpy(data, wide.data(), wideBytes < capacity ? wideBytes : capacity);
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// A value's data as the ANSI registry functions read them: into a buffer of
// the caller's byte count (a size query when the caller gives no buffer),
// then handed to the caller as the wide functions hand them.  Text data are
// widened and need twice the ANSI bytes; when they do not fit, the caller's
// buffer is left alone and the answer is ERROR_MORE_DATA with the bytes
// needed.
class StagedValue {
public:
    StagedValue(BYTE* data, DWORD* cbData)
        : data_(data),
          cbData_(cbData),
          capacity_(data && cbData ? *cbData : 0),
          bytes_(capacity_),
          // Never null for a caller's buffer, also one of 0 bytes: a null
          // buffer would turn the read into a size query.
          staged_(data && cbData ? new char[capacity_ ? capacity_ : 1]() : nullptr) {}

    BYTE* Buffer() const { return reinterpret_cast<BYTE*>(staged_.get()); }
    DWORD* Count() { return cbData_ ? &bytes_ : nullptr; }

    LONG Deliver(LONG result, DWORD valueType, DWORD* type) {
        if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return result;
        if (type) *type = valueType;
        if (!cbData_) return result;
        if (!IsStringType(valueType)) {
            if (result == ERROR_SUCCESS && data_) std::memcpy(data_, staged_.get(), bytes_);
            *cbData_ = bytes_;
            return result;
        }
        const DWORD wideBytes = bytes_ > MAXDWORD / 2 ? MAXDWORD : 2 * bytes_;
        if (result == ERROR_SUCCESS && data_) {
            if (wideBytes > capacity_)
                result = ERROR_MORE_DATA;
            else
                WidenRegistryData(staged_.get(), bytes_, data_, capacity_);
        }
        *cbData_ = wideBytes;
        return result;
    }

private:
    BYTE* data_;
    DWORD* cbData_;
    DWORD capacity_;
    DWORD bytes_;  // the ANSI function's count
    std::unique_ptr<char[]> staged_;
};

// The registry's enumerations answer counts of characters without the
// terminator; the name is widened into the caller's buffer of its original
// count.
struct NarrowName {
    NarrowName(LPDWORD count) : capacity(count ? *count : 0), text(NewNarrowBuffer(capacity)) {}
    void WidenTo(wchar_t* wide) const {
        if (wide && capacity) WidenInto(text.get(), ClampToInt(capacity), wide, ClampToInt(capacity));
    }
    DWORD capacity;
    std::unique_ptr<char[]> text;
};

}  // namespace

// ---------------------------------------------------------------------------
// The registry.

LONG Layer9x::RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    const AnsiName name(subKey);
    if (!name.exact) return ERROR_INVALID_NAME;
    return RegOpenKeyExA(key, name.get(), options, desired, result);
}

LONG Layer9x::RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                             LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
    const AnsiName name(subKey);
    if (!name.exact) return ERROR_INVALID_NAME;
    return RegCreateKeyExA(key, name.get(), reserved, NarrowCopy(keyClass).get(), options, desired, security, result,
                           disposition);
}

LONG Layer9x::RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPWSTR keyClass,
                           LPDWORD cchClass, PFILETIME lastWriteTime) {
    const NarrowName narrowName(cchName);
    const NarrowName narrowClass(keyClass ? cchClass : nullptr);
    const LONG result = RegEnumKeyExA(key, index, narrowName.text.get(), cchName, reserved,
                                      keyClass ? narrowClass.text.get() : nullptr, cchClass, lastWriteTime);
    if (result != ERROR_SUCCESS) return result;
    narrowName.WidenTo(name);
    if (keyClass) narrowClass.WidenTo(keyClass);
    return result;
}

LONG Layer9x::RegEnumValue(HKEY key, DWORD index, LPWSTR valueName, LPDWORD cchValueName, LPDWORD reserved,
                           LPDWORD type, LPBYTE data, LPDWORD cbData) {
    const NarrowName narrowName(cchValueName);
    StagedValue staged(data, cbData);
    DWORD valueType = REG_NONE;
    const LONG result = RegEnumValueA(key, index, narrowName.text.get(), cchValueName, reserved, &valueType,
                                      staged.Buffer(), staged.Count());
    if (result == ERROR_SUCCESS) narrowName.WidenTo(valueName);
    return staged.Deliver(result, valueType, type);
}

LONG Layer9x::RegDeleteKey(HKEY key, LPCWSTR subKey) {
    const AnsiName name(subKey);
    return name.exact ? RegDeleteKeyA(key, name.get()) : ERROR_INVALID_NAME;
}

// Text data are stored in ANSI: one string up to its first NUL for REG_SZ
// and REG_EXPAND_SZ, always terminated; every unit of a REG_MULTI_SZ list.
LONG Layer9x::RegSetValueEx(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData) {
    const AnsiName name(valueName);
    if (!name.exact) return ERROR_INVALID_NAME;
    if (!IsStringType(type) || !data) return RegSetValueExA(key, name.get(), reserved, type, data, cbData);
    // The data need not be aligned for wide text.
    const size_t units = cbData / sizeof(wchar_t);
    std::vector<wchar_t> wide(units ? units : 1);
    std::memcpy(wide.data(), data, units * sizeof(wchar_t));
    const int size = ClampToInt(3 * static_cast<long long>(units) + 1);
    std::unique_ptr<char[]> narrow = NewNarrowBuffer(size);
    DWORD bytes = 0;
    if (type == REG_MULTI_SZ) {
        bytes = units ? static_cast<DWORD>(WideCharToMultiByte(CP_ACP, 0, wide.data(), ClampToInt(units),
                                                               narrow.get(), size, nullptr, nullptr))
                      : 0;
    } else {
        const int written = NarrowInto(wide.data(), ClampToInt(units), narrow.get(), size - 1);
        bytes = static_cast<DWORD>(LengthWithin(narrow.get(), static_cast<size_t>(written)) + 1);
    }
    return RegSetValueExA(key, name.get(), reserved, type, reinterpret_cast<const BYTE*>(narrow.get()), bytes);
}

LONG Layer9x::RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                              LPDWORD cbData) {
    const AnsiName name(valueName);
    if (!name.exact) return ERROR_INVALID_NAME;
    if (!cbData) return RegQueryValueExA(key, name.get(), reserved, type, data, nullptr);
    StagedValue staged(data, cbData);
    DWORD valueType = REG_NONE;
    const LONG result = RegQueryValueExA(key, name.get(), reserved, &valueType, staged.Buffer(), staged.Count());
    return staged.Deliver(result, valueType, type);
}

LONG Layer9x::RegDeleteValue(HKEY key, LPCWSTR valueName) {
    const AnsiName name(valueName);
    return name.exact ? RegDeleteValueA(key, name.get()) : ERROR_INVALID_NAME;
}

}  // namespace Windows
