#include "fs/services/temp_utils.h"

#include <memory>
#include <string>

#include "core/api/layer.h"
#include "core/format/number_format.h"
#include "core/objects/variant.h"
#include "fs/system/process_dirs.h"
#include "fs/win32/nt_native.h"

namespace Processor {

namespace {

constexpr DWORD kTempPathUnits = 260;

void append_digits(String& text, NumberFormat& hex, const Variant& value, int digits) {
    String part;
    hex.Format(part, value, digits);
    text.append(part);
}

}  // namespace

int MakeGuidText(String& text) {
    UUID guid{};
    // The answer is not examined.  A GUID unique to this machine only
    // (RPC_S_UUID_LOCAL_ONLY) serves a folder name as well; a failed call
    // leaves the zero GUID, so that every call answers the same text, and a
    // run that finds a folder of that name asks for it again on every try
    // until its tries run out.
    UuidCreate(&guid);
    std::unique_ptr<NumberFormat> hex(CreateNumberFormat(NumberFormatKind::Hex));
    if (!hex) return text.length();
    text.remove();
    append_digits(text, *hex, Variant::ULong(guid.Data1), 8);
    text.append(static_cast<UChar>(u'-'));
    append_digits(text, *hex, Variant::ULong(guid.Data2), 4);
    text.append(static_cast<UChar>(u'-'));
    append_digits(text, *hex, Variant::ULong(guid.Data3), 4);
    for (int i = 0; i < 8; ++i) {
        if (i == 0 || i == 2) text.append(static_cast<UChar>(u'-'));
        append_digits(text, *hex, Variant::Long(guid.Data4[i]), 2);
    }
    return text.length();
}

i_dir* OpenTempDirectory() {
    wchar_t buffer[kTempPathUnits];
    const DWORD length = Windows::TheLayer->GetTempPath(kTempPathUnits, buffer);
    // A longer path was not written into the buffer.
    if (length == 0 || length >= kTempPathUnits) return nullptr;
    buffer[length] = 0;
    win32_dir* current = current_dir();
    return current ? current->open_dir_by_name(buffer) : nullptr;
}

i_dir* OpenWindowsTempDirectory() {
    const auto windows_folder = nt_entry().get_system_windows_directory;
    win32_dir* current = current_dir();
    if (!windows_folder || !current) return nullptr;
    wchar_t buffer[kTempPathUnits];
    const UINT length = windows_folder(buffer, kTempPathUnits);
    // A longer path was not written into the buffer.
    if (length == 0 || length >= kTempPathUnits) return nullptr;
    std::wstring path(buffer, length);
    if (path.back() != L'\\') path.push_back(L'\\');
    path += L"Temp";
    return current->open_dir_by_name(path.c_str());
}

}  // namespace Processor
