// The 9x layer's system messages, processes, user, computer, environment,
// console and locale formatting.
#include "core/api/layer_9x.h"

#include <climits>
#include <memory>

#include "core/api/ansi_text.h"
#include "core/api/layer_9x_calls.h"

namespace Windows {

namespace {

// The ANSI forms as the 9x family defines them; only a 32-bit build has
// their documented sizes (pointers and handles are wider on a 64-bit one).
constexpr DWORD kStartupInfoAnsiSize = sizeof(STARTUPINFOA);

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(STARTUPINFOA) == 68, "9x start-up info");
#endif

template <typename From, typename To>
void CopyStartupInfoNumbers(const From& from, To& to) {
    to.lpReserved = nullptr;
    to.dwX = from.dwX;
    to.dwY = from.dwY;
    to.dwXSize = from.dwXSize;
    to.dwYSize = from.dwYSize;
    to.dwXCountChars = from.dwXCountChars;
    to.dwYCountChars = from.dwYCountChars;
    to.dwFillAttribute = from.dwFillAttribute;
    to.dwFlags = from.dwFlags;
    to.wShowWindow = from.wShowWindow;
    to.cbReserved2 = from.cbReserved2;
    to.lpReserved2 = from.lpReserved2;
    to.hStdInput = from.hStdInput;
    to.hStdOutput = from.hStdOutput;
    to.hStdError = from.hStdError;
}

// The user's and the computer's names: `count` holds the caller's buffer
// units and on the way back the units written (the terminator counted when
// `countsTerminator`), or those needed with it, with `tooSmall` the last
// error.  `call` is the ANSI function, whose count is of bytes.
template <typename Call>
BOOL NameIntoWide(wchar_t* buffer, DWORD* count, bool countsTerminator, DWORD tooSmall, Call call) {
    if (!count) return call(nullptr, nullptr);
    AnsiTextOut text(*count);
    const bool read = ReadWhole(text, [&](char* narrow, int room) {
        DWORD bytes = static_cast<DWORD>(room);
        if (call(narrow, &bytes)) return bytes + (countsTerminator ? 0LL : 1LL);
        return GetLastError() == tooSmall && bytes > static_cast<DWORD>(room) ? static_cast<long long>(bytes) : 0LL;
    });
    if (!read) return FALSE;
    if (!text.CopyTo(buffer, *count)) {
        *count = static_cast<DWORD>(text.Units());
        SetLastError(tooSmall);
        return FALSE;
    }
    *count = static_cast<DWORD>(text.Units() - (countsTerminator ? 0 : 1));
    return TRUE;
}

// Whether a message text still has an insert (%1 to %99), read character
// by character so that no trail byte of a double-byte character counts.
bool HasInsert(const char* text) {
    for (const char* at = text; *at; at = CharNextA(at)) {
        if (at[0] != '%') continue;
        if (at[1] >= '1' && at[1] <= '9') return true;
        if (at[1] == '%') ++at;
    }
    return false;
}

// The units at the start of `text` whose characters make up at most the
// first `bytes` of its form in `codePage`.
DWORD UnitsWritten(const wchar_t* text, DWORD units, UINT codePage, DWORD bytes) {
    DWORD at = 0;
    for (DWORD taken = 0; at < units;) {
        const int step = IS_HIGH_SURROGATE(text[at]) && at + 1 < units && IS_LOW_SURROGATE(text[at + 1]) ? 2 : 1;
        taken += static_cast<DWORD>(WideCharToMultiByte(codePage, 0, text + at, step, nullptr, 0, nullptr, nullptr));
        if (taken > bytes) break;
        at += static_cast<DWORD>(step);
    }
    return at;
}

}  // namespace

// ---------------------------------------------------------------------------
// Messages of the system.

DWORD Layer9x::FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                             DWORD nSize, va_list* arguments) {
    const bool fromString = (flags & FORMAT_MESSAGE_FROM_STRING) != 0;
    const std::unique_ptr<char[]> pattern = fromString ? NarrowCopy(static_cast<const wchar_t*>(source)) : nullptr;
    char* narrow = nullptr;
    // Inserts are never filled: the ANSI function would read them as ANSI
    // arguments, or through a null list.
    const DWORD result = FormatMessageA(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        fromString ? pattern.get() : source, messageId, languageId,
                                        reinterpret_cast<LPSTR>(&narrow), 0, nullptr);
    if (result == 0) return 0;
    const std::unique_ptr<char, decltype(&LocalFree)> block(narrow, &LocalFree);
    if (!(flags & FORMAT_MESSAGE_IGNORE_INSERTS) && HasInsert(narrow)) {
        SetLastError(arguments ? ERROR_CALL_NOT_IMPLEMENTED : ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int bytes = ClampToInt(static_cast<long long>(result) + 1);
    const int units = AnsiToWide(narrow, bytes, nullptr, 0);
    if (units == 0) return 0;
    wchar_t* wide = buffer;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        wide = buffer ? static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, static_cast<size_t>(units) * sizeof(wchar_t)))
                      : nullptr;
        if (!wide) {
            SetLastError(buffer ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
            return 0;
        }
        *reinterpret_cast<LPWSTR*>(buffer) = wide;
    } else if (!buffer || nSize < static_cast<DWORD>(units)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    AnsiToWide(narrow, bytes, wide, units);
    return static_cast<DWORD>(units - 1);
}

// ---------------------------------------------------------------------------
// Processes, the user and the computer.

BOOL Layer9x::CreateProcess(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                            LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD creationFlags,
                            LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                            LPPROCESS_INFORMATION processInformation) {
    // The command line names the program when no application name is given.
    const AnsiName application(applicationName), command(commandLine), directory(currentDirectory);
    if (!application.exact || !command.exact || !directory.exact) return RefuseName(FALSE);
    STARTUPINFOA ansi{};
    std::unique_ptr<char[]> desktop, title;
    if (startupInfo) {
        CopyStartupInfoNumbers(*startupInfo, ansi);
        desktop = NarrowCopy(startupInfo->lpDesktop);
        title = NarrowCopy(startupInfo->lpTitle);
        ansi.lpDesktop = desktop.get();
        ansi.lpTitle = title.get();
    }
    ansi.cb = kStartupInfoAnsiSize;
    // CreateProcessA may write into the command line, which is a copy here.
    return CreateProcessA(application.get(), command.copy.get(), processSecurity, threadSecurity, inheritHandles,
                          creationFlags, environment, directory.get(), startupInfo ? &ansi : nullptr,
                          processInformation);
}

void Layer9x::GetStartupInfo(LPSTARTUPINFOW startupInfo) {
    // The process's start-up texts never change, so one wide copy serves
    // every call for the rest of the process.
    struct WideTexts {
        std::unique_ptr<wchar_t[]> desktop, title;
    };
    STARTUPINFOA ansi{};
    GetStartupInfoA(&ansi);
    static const WideTexts texts{WidenCopy(ansi.lpDesktop), WidenCopy(ansi.lpTitle)};
    if (!startupInfo) return;
    CopyStartupInfoNumbers(ansi, *startupInfo);
    startupInfo->cb = sizeof(STARTUPINFOW);
    startupInfo->lpDesktop = texts.desktop.get();
    startupInfo->lpTitle = texts.title.get();
}

BOOL Layer9x::GetUserName(LPWSTR buffer, LPDWORD pcbBuffer) {
    return NameIntoWide(buffer, pcbBuffer, true, ERROR_INSUFFICIENT_BUFFER, Layer9xFunctions.getUserName);
}

BOOL Layer9x::GetComputerName(LPWSTR buffer, LPDWORD nSize) {
    return NameIntoWide(buffer, nSize, false, ERROR_BUFFER_OVERFLOW, Layer9xFunctions.getComputerName);
}

BOOL Layer9x::SetComputerName(LPCWSTR computerName) { return SetComputerNameA(NarrowCopy(computerName).get()); }

// The ANSI function cuts the name to its room, which holds more than the
// caller's units: the wide name is cut to those, as the wide function cuts
// it, with a terminator.
DWORD Layer9x::GetModuleFileName(HMODULE module, LPWSTR fileName, DWORD nSize) {
    AnsiTextOut text(nSize);
    if (!GetModuleFileNameA(module, text.Buffer(), static_cast<DWORD>(text.Room()))) return 0;
    text.Widen();
    if (text.CopyTo(fileName, nSize)) return static_cast<DWORD>(text.Units() - 1);
    text.CopyCut(fileName, nSize);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

DWORD Layer9x::GetEnvironmentVariable(LPCWSTR name, LPWSTR buffer, DWORD nSize) {
    const std::unique_ptr<char[]> narrowName = NarrowCopy(name);
    return LengthIntoWide(buffer, nSize, [&](char* narrow, DWORD bytes) {
        return GetEnvironmentVariableA(narrowName.get(), narrow, bytes);
    });
}

BOOL Layer9x::SetEnvironmentVariable(LPCWSTR name, LPCWSTR value) {
    return SetEnvironmentVariableA(NarrowCopy(name).get(), NarrowCopy(value).get());
}

BOOL Layer9x::WriteConsole(HANDLE console, const VOID* buffer, DWORD charsToWrite, LPDWORD charsWritten,
                           LPVOID reserved) {
    if (charsToWrite > INT_MAX / 2) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    const auto* text = static_cast<const wchar_t*>(buffer);
    const int size = static_cast<int>(2 * charsToWrite);
    std::unique_ptr<char[]> narrow = NewNarrowBuffer(size);
    const UINT codePage = Layer9xFunctions.consoleOutputCodePage();
    const int bytes =
        WideCharToMultiByte(codePage, 0, text, static_cast<int>(charsToWrite), narrow.get(), size, nullptr, nullptr);
    if (bytes == 0 && buffer) return FALSE;
    DWORD bytesWritten = 0;
    const BOOL result =
        Layer9xFunctions.writeConsole(console, narrow.get(), static_cast<DWORD>(bytes), &bytesWritten, reserved);
    if (result && charsWritten) {
        *charsWritten = bytesWritten == static_cast<DWORD>(bytes)
                            ? charsToWrite
                            : UnitsWritten(text, charsToWrite, codePage, bytesWritten);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Locale formatting.

int Layer9x::GetLocaleInfo(LCID locale, LCTYPE type, LPWSTR data, int cchData) {
    return CountedIntoWide(data, cchData,
                           [&](char* narrow, int bytes) { return GetLocaleInfoA(locale, type, narrow, bytes); });
}

int Layer9x::GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR timeText,
                           int cchTime) {
    const std::unique_ptr<char[]> picture = NarrowCopy(format);
    return CountedIntoWide(timeText, cchTime, [&](char* narrow, int count) {
        return GetTimeFormatA(locale, flags, time, picture.get(), narrow, count);
    });
}

int Layer9x::GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR dateText,
                           int cchDate) {
    const std::unique_ptr<char[]> picture = NarrowCopy(format);
    return CountedIntoWide(dateText, cchDate, [&](char* narrow, int count) {
        return GetDateFormatA(locale, flags, date, picture.get(), narrow, count);
    });
}

int Layer9x::GetNumberFormat(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR numberText,
                             int cchNumber) {
    const std::unique_ptr<char[]> narrowValue = NarrowCopy(value);
    NUMBERFMTA ansi{};
    std::unique_ptr<char[]> decimal, thousand;
    if (format) {
        ansi.NumDigits = format->NumDigits;
        ansi.LeadingZero = format->LeadingZero;
        ansi.Grouping = format->Grouping;
        ansi.NegativeOrder = format->NegativeOrder;
        decimal = NarrowCopy(format->lpDecimalSep);
        thousand = NarrowCopy(format->lpThousandSep);
        ansi.lpDecimalSep = decimal.get();
        ansi.lpThousandSep = thousand.get();
    }
    return CountedIntoWide(numberText, cchNumber, [&](char* narrow, int count) {
        return Layer9xFunctions.getNumberFormat(locale, flags, narrowValue.get(), format ? &ansi : nullptr, narrow,
                                                count);
    });
}

}  // namespace Windows
