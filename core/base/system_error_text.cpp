// The operating system's message texts, the one part of the error records
// that needs Windows.
#include <cstdlib>

#include "core/base/error.h"
#include "core/base/platform_family.h"
#include "platform/win32.h"

namespace Common {

namespace {

// Without the text of its own language, the message in the system's default.
constexpr DWORD SystemDefaultLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT);
// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text, so the buffer argument is the
// address of a pointer and the text is released with LocalFree.
constexpr DWORD SystemMessageFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;

void AnsiSystemMessage(Processor::String& out, uint32_t value) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(SystemMessageFlags, nullptr, value, SystemDefaultLanguage,
                                   reinterpret_cast<char*>(&text), 0, nullptr);
    if (n > 0) {
        // n counts bytes of the ANSI text; MultiByteToWideChar yields at most one unit per byte,
        // so n units are enough. The active code page decides the conversion here.
        if (wchar_t* units = static_cast<wchar_t*>(std::malloc(n * sizeof(wchar_t)))) {
            const int converted =
                MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), units, static_cast<int>(n));
            if (converted > 0) out.setTo(Processor::AsUChar(units), converted);
            std::free(units);
        }
    }
    if (text) LocalFree(text);
}

void WideSystemMessage(Processor::String& out, uint32_t value) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(SystemMessageFlags, nullptr, value, SystemDefaultLanguage,
                                   reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n > 0) out.setTo(Processor::AsUChar(text), static_cast<int32_t>(n));
    if (text) LocalFree(text);
}

}  // namespace

void SystemErrorText(Processor::String& out, uint32_t value) {
    // Cleared first so that a failed lookup leaves the text empty; Windows 9x takes the ANSI call,
    // the others the wide one.
    out.remove();
    if (Windows::IsWin9x())
        AnsiSystemMessage(out, value);
    else
        WideSystemMessage(out, value);
    TidySystemMessage(out);
}

}  // namespace Common
