// The 9x layer's registry.
#include "core/api/layer_9x.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/api/ansi_text.h"
#include "core/api/layer_9x_calls.h"

namespace Windows {

namespace {

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// A value's data as the ANSI registry functions read them, handed to the
// caller as the wide functions hand them: text data widened, and counted in
// the bytes of their wide form.  A text that the caller's buffer would not
// hold, or that a size query (no buffer) asks about, is read whole, so that
// the answer is the bytes it needs.  Data that the caller's buffer does not
// hold, also those of another type that a read again finds, leave it alone:
// ERROR_MORE_DATA with the bytes needed.
class StagedValue {
public:
    StagedValue(BYTE* data, DWORD* cbData) : data_(data), cbData_(cbData), capacity_(data && cbData ? *cbData : 0) {
        // Never null for a caller's buffer, also one of 0 bytes: a null
        // buffer would turn the read into a size query.
        if (data_ && cbData_) Stage(capacity_);
    }

    // `read(buffer, bytes, type)` calls the ANSI function.
    template <typename Read>
    LONG Deliver(Read read, DWORD* type) {
        DWORD valueType = REG_NONE;
        LONG result = read(Buffer(), Count(), &valueType);
        while (cbData_ && IsStringType(valueType) && bytes_ > room_ &&
               (result == ERROR_MORE_DATA || (result == ERROR_SUCCESS && !data_))) {
            Stage(bytes_);
            result = read(Buffer(), Count(), &valueType);
        }
        if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return result;
        if (type) *type = valueType;
        if (!cbData_) return result;
        if (!IsStringType(valueType)) {
            *cbData_ = bytes_;
            if (result != ERROR_SUCCESS || !data_) return result;
            // Read into a room grown for a text that has since been
            // replaced by data of another type.
            if (bytes_ > capacity_) return ERROR_MORE_DATA;
            std::memcpy(data_, staged_.get(), bytes_);
            return result;
        }
        // Not read whole: a name that its buffer does not hold.
        if (result != ERROR_SUCCESS) return result;
        const std::vector<wchar_t> wide = WideData();
        const size_t wideBytes = wide.size() * sizeof(wchar_t);
        *cbData_ = static_cast<DWORD>(wideBytes);
        if (!data_) return result;
        if (wideBytes > capacity_) return ERROR_MORE_DATA;
        std::memcpy(data_, wide.data(), wideBytes);
        return result;
    }

private:
    void Stage(DWORD bytes) {
        staged_.reset(new char[bytes ? bytes : 1]());
        room_ = bytes_ = bytes;
    }
    BYTE* Buffer() const { return reinterpret_cast<BYTE*>(staged_.get()); }
    DWORD* Count() { return cbData_ ? &bytes_ : nullptr; }
    // Every unit of the staged text, its terminators too.
    std::vector<wchar_t> WideData() const {
        const int bytes = ClampToInt(bytes_);
        const int units = bytes ? AnsiToWide(staged_.get(), bytes, nullptr, 0) : 0;
        std::vector<wchar_t> wide(static_cast<size_t>(units));
        if (units) AnsiToWide(staged_.get(), bytes, wide.data(), units);
        return wide;
    }

    BYTE* data_;
    DWORD* cbData_;
    DWORD capacity_;
    DWORD room_ = 0;   // the staged buffer's
    DWORD bytes_ = 0;  // the ANSI function's count
    std::unique_ptr<char[]> staged_;
};

// A name out of an ANSI enumeration, for the caller's buffer of the units
// that `count` holds, handed back as the wide enumeration hands it: the
// units written without the terminator, or ERROR_MORE_DATA with nothing
// stored when it does not fit.
class EnumeratedName {
public:
    EnumeratedName(wchar_t* name, DWORD* count) : name_(name), count_(count), text_(name && count ? *count : 0) {}
    char* Buffer() const { return name_ ? text_.Buffer() : nullptr; }
    // The ANSI function's count, its room again before each call.
    DWORD* Bytes() {
        bytes_ = static_cast<DWORD>(text_.Room());
        return count_ ? &bytes_ : nullptr;
    }
    LONG Deliver() {
        if (!name_ || !count_) return ERROR_SUCCESS;
        text_.Widen();
        if (!text_.CopyTo(name_, *count_)) return ERROR_MORE_DATA;
        *count_ = static_cast<DWORD>(text_.Units() - 1);
        return ERROR_SUCCESS;
    }

private:
    wchar_t* name_;
    DWORD* count_;
    AnsiTextOut text_;
    DWORD bytes_ = 0;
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
    EnumeratedName narrowName(name, cchName), narrowClass(keyClass, cchClass);
    const LONG result = RegEnumKeyExA(key, index, narrowName.Buffer(), narrowName.Bytes(), reserved,
                                      narrowClass.Buffer(), narrowClass.Bytes(), lastWriteTime);
    if (result != ERROR_SUCCESS) return result;
    const LONG named = narrowName.Deliver();
    return named != ERROR_SUCCESS ? named : narrowClass.Deliver();
}

LONG Layer9x::RegEnumValue(HKEY key, DWORD index, LPWSTR valueName, LPDWORD cchValueName, LPDWORD reserved,
                           LPDWORD type, LPBYTE data, LPDWORD cbData) {
    EnumeratedName narrowName(valueName, cchValueName);
    StagedValue staged(data, cbData);
    const LONG result = staged.Deliver(
        [&](BYTE* buffer, DWORD* bytes, DWORD* valueType) {
            return Layer9xFunctions.regEnumValue(key, index, narrowName.Buffer(), narrowName.Bytes(), reserved,
                                                 valueType, buffer, bytes);
        },
        type);
    if (result != ERROR_SUCCESS) return result;
    return narrowName.Deliver();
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
        bytes = units ? static_cast<DWORD>(WideToAnsi(wide.data(), ClampToInt(units), narrow.get(), size)) : 0;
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
    if (!cbData) return Layer9xFunctions.regQueryValueEx(key, name.get(), reserved, type, data, nullptr);
    StagedValue staged(data, cbData);
    return staged.Deliver(
        [&](BYTE* buffer, DWORD* bytes, DWORD* valueType) {
            return Layer9xFunctions.regQueryValueEx(key, name.get(), reserved, valueType, buffer, bytes);
        },
        type);
}

LONG Layer9x::RegDeleteValue(HKEY key, LPCWSTR valueName) {
    const AnsiName name(valueName);
    return name.exact ? RegDeleteValueA(key, name.get()) : ERROR_INVALID_NAME;
}

}  // namespace Windows
