// The 9x layer's windows, messages, menus, keys and fonts.
#include "core/api/layer_9x.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "core/api/ansi_text.h"

namespace Windows {

namespace {

// The ANSI forms as the 9x family defines them; only a 32-bit build has
// their documented sizes (pointers and handles are wider on a 64-bit one).
constexpr UINT kNonClientMetricsAnsiSize = offsetof(NONCLIENTMETRICSA, iPaddedBorderWidth);

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(LOGFONTA) == 60, "9x logical font");
static_assert(kNonClientMetricsAnsiSize == 340, "9x non-client metrics");
#endif

static_assert(sizeof(WNDCLASSEXA) == sizeof(WNDCLASSEXW), "both window class forms share one layout");

template <typename From, typename To>
void CopyLogFontNumbers(const From& from, To& to) {
    to.lfHeight = from.lfHeight;
    to.lfWidth = from.lfWidth;
    to.lfEscapement = from.lfEscapement;
    to.lfOrientation = from.lfOrientation;
    to.lfWeight = from.lfWeight;
    to.lfItalic = from.lfItalic;
    to.lfUnderline = from.lfUnderline;
    to.lfStrikeOut = from.lfStrikeOut;
    to.lfCharSet = from.lfCharSet;
    to.lfOutPrecision = from.lfOutPrecision;
    to.lfClipPrecision = from.lfClipPrecision;
    to.lfQuality = from.lfQuality;
    to.lfPitchAndFamily = from.lfPitchAndFamily;
}

void LogFontToAnsi(const LOGFONTW& wide, LOGFONTA& ansi) {
    CopyLogFontNumbers(wide, ansi);
    NarrowInto(wide.lfFaceName, LF_FACESIZE, ansi.lfFaceName, LF_FACESIZE);
}

void LogFontToWide(const LOGFONTA& ansi, LOGFONTW& wide) {
    CopyLogFontNumbers(ansi, wide);
    WidenInto(ansi.lfFaceName, LF_FACESIZE, wide.lfFaceName, LF_FACESIZE);
}

// The character members are single bytes of the font's own character set,
// not text of the ANSI code page: they are zero-extended.
void TextMetricToWide(const TEXTMETRICA& ansi, TEXTMETRICW& wide) {
    wide.tmHeight = ansi.tmHeight;
    wide.tmAscent = ansi.tmAscent;
    wide.tmDescent = ansi.tmDescent;
    wide.tmInternalLeading = ansi.tmInternalLeading;
    wide.tmExternalLeading = ansi.tmExternalLeading;
    wide.tmAveCharWidth = ansi.tmAveCharWidth;
    wide.tmMaxCharWidth = ansi.tmMaxCharWidth;
    wide.tmWeight = ansi.tmWeight;
    wide.tmOverhang = ansi.tmOverhang;
    wide.tmDigitizedAspectX = ansi.tmDigitizedAspectX;
    wide.tmDigitizedAspectY = ansi.tmDigitizedAspectY;
    wide.tmFirstChar = static_cast<unsigned char>(ansi.tmFirstChar);
    wide.tmLastChar = static_cast<unsigned char>(ansi.tmLastChar);
    wide.tmDefaultChar = static_cast<unsigned char>(ansi.tmDefaultChar);
    wide.tmBreakChar = static_cast<unsigned char>(ansi.tmBreakChar);
    wide.tmItalic = ansi.tmItalic;
    wide.tmUnderlined = ansi.tmUnderlined;
    wide.tmStruckOut = ansi.tmStruckOut;
    wide.tmPitchAndFamily = ansi.tmPitchAndFamily;
    wide.tmCharSet = ansi.tmCharSet;
}

void NonClientMetricsToWide(const NONCLIENTMETRICSA& ansi, NONCLIENTMETRICSW& wide) {
    wide.iBorderWidth = ansi.iBorderWidth;
    wide.iScrollWidth = ansi.iScrollWidth;
    wide.iScrollHeight = ansi.iScrollHeight;
    wide.iCaptionWidth = ansi.iCaptionWidth;
    wide.iCaptionHeight = ansi.iCaptionHeight;
    LogFontToWide(ansi.lfCaptionFont, wide.lfCaptionFont);
    wide.iSmCaptionWidth = ansi.iSmCaptionWidth;
    wide.iSmCaptionHeight = ansi.iSmCaptionHeight;
    LogFontToWide(ansi.lfSmCaptionFont, wide.lfSmCaptionFont);
    wide.iMenuWidth = ansi.iMenuWidth;
    wide.iMenuHeight = ansi.iMenuHeight;
    LogFontToWide(ansi.lfMenuFont, wide.lfMenuFont);
    LogFontToWide(ansi.lfStatusFont, wide.lfStatusFont);
    LogFontToWide(ansi.lfMessageFont, wide.lfMessageFont);
}

struct FontEnumContext {
    FONTENUMPROCW callback;
    LPARAM lParam;
};

// Hands each font to the caller's callback in wide form.  The extended parts
// are not converted but stay zero-filled, so a callback that reads the
// extended structures still reads inside them.
int CALLBACK FontEnumAdapter(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD type, LPARAM context) {
    const auto* caller = reinterpret_cast<const FontEnumContext*>(context);
    ENUMLOGFONTEXW wideFont{};
    NEWTEXTMETRICEXW wideMetrics{};
    if (font) LogFontToWide(*font, wideFont.elfLogFont);
    if (metrics) {
        TEXTMETRICW plain{};
        TextMetricToWide(*metrics, plain);
        std::memcpy(&wideMetrics.ntmTm, &plain, sizeof plain);
    }
    return caller->callback(&wideFont.elfLogFont, reinterpret_cast<const TEXTMETRICW*>(&wideMetrics.ntmTm), type,
                            caller->lParam);
}

}  // namespace

// ---------------------------------------------------------------------------
// Windows and messages.

ATOM Layer9x::RegisterClassEx(const WNDCLASSEXW* windowClass) {
    if (!windowClass) return RegisterClassExA(nullptr);
    WNDCLASSEXA ansi;
    std::memcpy(&ansi, windowClass, sizeof ansi);
    const std::unique_ptr<char[]> menuName = NarrowCopyUnlessId(windowClass->lpszMenuName);
    const std::unique_ptr<char[]> className = NarrowCopyUnlessId(windowClass->lpszClassName);
    ansi.lpszMenuName = TextOrId(windowClass->lpszMenuName, menuName);
    ansi.lpszClassName = TextOrId(windowClass->lpszClassName, className);
    return RegisterClassExA(&ansi);
}

LRESULT Layer9x::DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

LONG Layer9x::GetWindowLong(HWND window, int index) { return GetWindowLongA(window, index); }

LONG Layer9x::SetWindowLong(HWND window, int index, LONG value) { return SetWindowLongA(window, index, value); }

LRESULT Layer9x::SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(window, message, wParam, lParam);
}

BOOL Layer9x::SendNotifyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendNotifyMessageA(window, message, wParam, lParam);
}

BOOL Layer9x::PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageA(window, message, wParam, lParam);
}

HWND Layer9x::CreateDialogIndirectParam(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent,
                                        DLGPROC dialogProc, LPARAM initParam) {
    return CreateDialogIndirectParamA(instance, dialogTemplate, parent, dialogProc, initParam);
}

BOOL Layer9x::PeekMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
    return PeekMessageA(message, window, filterMin, filterMax, removeMessage);
}

LRESULT Layer9x::DispatchMessage(const MSG* message) { return DispatchMessageA(message); }

UINT Layer9x::RegisterClipboardFormat(LPCWSTR format) { return RegisterClipboardFormatA(NarrowCopy(format).get()); }

// The ANSI function cuts the name to its room, which holds more than the
// caller's units: the wide name is cut to those, with a terminator.
int Layer9x::GetClipboardFormatName(UINT format, LPWSTR name, int cchMaxCount) {
    AnsiTextOut text(cchMaxCount);
    if (!GetClipboardFormatNameA(format, text.Buffer(), text.Room())) return 0;
    text.Widen();
    return text.CopyCut(name, cchMaxCount);
}

BOOL Layer9x::SetWindowText(HWND window, LPCWSTR text) { return SetWindowTextA(window, NarrowCopy(text).get()); }

void Layer9x::OutputDebugString(LPCWSTR text) { OutputDebugStringA(NarrowCopy(text).get()); }

BOOL Layer9x::AppendMenu(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    if (flags & (MF_BITMAP | MF_OWNERDRAW))
        return AppendMenuA(menu, flags, idNewItem, reinterpret_cast<LPCSTR>(newItem));
    return AppendMenuA(menu, flags, idNewItem, NarrowCopy(newItem).get());
}

BOOL Layer9x::ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    if (flags & (MF_BITMAP | MF_OWNERDRAW))
        return ModifyMenuA(menu, position, flags, idNewItem, reinterpret_cast<LPCSTR>(newItem));
    return ModifyMenuA(menu, position, flags, idNewItem, NarrowCopy(newItem).get());
}

// The character's one ANSI byte; false for a character that the code page
// lacks (its default character is another key) or writes with two bytes.
static bool KeyByteOf(WCHAR character, char& byte) {
    char bytes[2] = {0, 0};
    const int count = WideToAnsi(&character, 1, bytes, 2);
    byte = bytes[0];
    return count == 1 && IsExactAnsiForm(&character, 1, bytes, 1);
}

// -1: no key gives the character, as the wide function answers.
SHORT Layer9x::VkKeyScan(WCHAR character) {
    char byte;
    return KeyByteOf(character, byte) ? VkKeyScanA(byte) : SHORT{-1};
}

SHORT Layer9x::VkKeyScanEx(WCHAR character, HKL layout) {
    char byte;
    return KeyByteOf(character, byte) ? VkKeyScanExA(byte, layout) : SHORT{-1};
}

BOOL Layer9x::WinHelp(HWND window, LPCWSTR helpFile, UINT command, ULONG_PTR data) {
    const AnsiName file(helpFile);
    return file.exact ? WinHelpA(window, file.get(), command, data) : RefuseName(FALSE);
}

BOOL Layer9x::SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
    if (action != SPI_GETNONCLIENTMETRICS) return SystemParametersInfoA(action, uiParam, pvParam, winIni);
    NONCLIENTMETRICSA ansi{};
    ansi.cbSize = kNonClientMetricsAnsiSize;
    const BOOL result = SystemParametersInfoA(action, kNonClientMetricsAnsiSize, &ansi, winIni);
    if (result && pvParam) NonClientMetricsToWide(ansi, *static_cast<NONCLIENTMETRICSW*>(pvParam));
    return result;
}

// ---------------------------------------------------------------------------
// Fonts.

HFONT Layer9x::CreateFontIndirect(const LOGFONTW* font) {
    if (!font) return CreateFontIndirectA(nullptr);
    LOGFONTA ansi{};
    LogFontToAnsi(*font, ansi);
    return CreateFontIndirectA(&ansi);
}

BOOL Layer9x::GetTextMetrics(HDC dc, LPTEXTMETRICW metrics) {
    TEXTMETRICA ansi{};
    const BOOL result = GetTextMetricsA(dc, &ansi);
    if (result && metrics) TextMetricToWide(ansi, *metrics);
    return result;
}

int Layer9x::EnumFontFamiliesEx(HDC dc, LPLOGFONTW font, FONTENUMPROCW callback, LPARAM lParam, DWORD flags) {
    LOGFONTA ansi{};
    if (font) LogFontToAnsi(*font, ansi);
    FontEnumContext context{callback, lParam};
    return EnumFontFamiliesExA(dc, font ? &ansi : nullptr, FontEnumAdapter, reinterpret_cast<LPARAM>(&context),
                               flags);
}

}  // namespace Windows
