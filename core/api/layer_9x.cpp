#include "core/api/layer_9x.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "core/api/entry_points.h"

namespace Windows {

namespace {

// The ANSI forms of the structures, as the 9x family defines them.  On a
// 64-bit build pointers and handles are wider, so only a 32-bit build can be
// checked against the documented sizes.
constexpr UINT kNonClientMetricsAnsiSize = offsetof(NONCLIENTMETRICSA, iPaddedBorderWidth);
constexpr DWORD kStartupInfoAnsiSize = sizeof(STARTUPINFOA);
constexpr DWORD kOpenFileNameAnsiSize = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR);
constexpr DWORD kNotifyIconAnsiSize = offsetof(NOTIFYICONDATAA, guidItem);
constexpr UINT kShFileInfoAnsiSize = sizeof(SHFILEINFOA);
constexpr int kNotifyTipUnits = 64;  // the 9x shell shows at most this much of a tip
constexpr DWORD kAnsiPathBytes = MAX_PATH;

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(WIN32_FIND_DATAA) == 320, "9x find data");
static_assert(sizeof(SHFILEINFOA) == 352, "9x shell file info");
static_assert(sizeof(LOGFONTA) == 60, "9x logical font");
static_assert(kNonClientMetricsAnsiSize == 340, "9x non-client metrics");
static_assert(sizeof(STARTUPINFOA) == 68, "9x start-up info");
static_assert(kOpenFileNameAnsiSize == 76, "9x file dialog");
static_assert(sizeof(SHELLEXECUTEINFOA) == 60, "9x shell execute info");
static_assert(sizeof(tagPROCESSENTRY32) == 296, "9x process entry");
static_assert(sizeof(tagMODULEENTRY32) == 548, "9x module entry");
static_assert(kNotifyIconAnsiSize == 488, "9x notify icon data");
#endif
static_assert(sizeof(WNDCLASSEXA) == sizeof(WNDCLASSEXW), "both window class forms share one layout");

template <typename Char>
size_t LengthWithin(const Char* text, size_t limit) {
    size_t length = 0;
    while (length < limit && text[length] != 0) ++length;
    return length;
}

// The units of a list of strings closed by an empty string (a filter, a
// multi-selection), closing terminator included, at most `limit`.
template <typename Char>
size_t ListLengthWithin(const Char* list, size_t limit) {
    size_t at = 0;
    while (at < limit) {
        if (list[at] == 0) return at + 1;
        at += LengthWithin(list + at, limit - at) + 1;
    }
    return limit;
}

int ClampToInt(long long count) { return count <= 0 ? 0 : count > INT_MAX ? INT_MAX : static_cast<int>(count); }

std::unique_ptr<char[]> NewNarrowBuffer(long long bytes) {
    const int size = ClampToInt(bytes);
    return std::unique_ptr<char[]>(size ? new char[size]() : nullptr);
}

// Rule W: the ANSI function writes into a temporary buffer of `count`
// bytes, whose text is then widened into the caller's buffer of `count`
// units.  A failure (a zero result) or a size query converts nothing.
template <typename Call>
auto CallIntoWide(wchar_t* buffer, long long count, Call call) {
    const int capacity = ClampToInt(count);
    std::unique_ptr<char[]> narrow = NewNarrowBuffer(capacity);
    const auto result = call(narrow.get());
    if (result != 0 && capacity != 0 && buffer) WidenInto(narrow.get(), capacity, buffer, capacity);
    return result;
}

// A text argument that may be an integer resource id or atom instead.
std::unique_ptr<char[]> NarrowCopyUnlessId(const wchar_t* text) {
    if (IS_INTRESOURCE(text)) return nullptr;
    return NarrowCopy(text);
}

const char* TextOrId(const wchar_t* text, const std::unique_ptr<char[]>& copy) {
    return IS_INTRESOURCE(text) ? reinterpret_cast<const char*>(text) : copy.get();
}

// A name of a file, key or program for the ANSI functions; `exact` is
// false when the name does not survive the conversion.
struct AnsiName {
    explicit AnsiName(const wchar_t* name) : exact(NarrowNameCopy(name, copy)) {}
    const char* get() const { return copy.get(); }
    std::unique_ptr<char[]> copy;
    bool exact;
};

template <typename Result>
Result RefuseName(Result failure) {
    SetLastError(ERROR_INVALID_NAME);
    return failure;
}

template <typename From, typename To>
void CopyFindDataNumbers(const From& from, To& to) {
    to.dwFileAttributes = from.dwFileAttributes;
    to.ftCreationTime = from.ftCreationTime;
    to.ftLastAccessTime = from.ftLastAccessTime;
    to.ftLastWriteTime = from.ftLastWriteTime;
    to.nFileSizeHigh = from.nFileSizeHigh;
    to.nFileSizeLow = from.nFileSizeLow;
    to.dwReserved0 = from.dwReserved0;
    to.dwReserved1 = from.dwReserved1;
}

void FindDataToAnsi(const WIN32_FIND_DATAW& wide, WIN32_FIND_DATAA& ansi) {
    CopyFindDataNumbers(wide, ansi);
    NarrowInto(wide.cFileName, MAX_PATH, ansi.cFileName, MAX_PATH);
    NarrowInto(wide.cAlternateFileName, 14, ansi.cAlternateFileName, 14);
}

void FindDataToWide(const WIN32_FIND_DATAA& ansi, WIN32_FIND_DATAW& wide) {
    CopyFindDataNumbers(ansi, wide);
    WidenInto(ansi.cFileName, MAX_PATH, wide.cFileName, MAX_PATH);
    WidenInto(ansi.cAlternateFileName, 14, wide.cAlternateFileName, 14);
}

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

template <typename From, typename To>
void CopyShFileInfoNumbers(const From& from, To& to) {
    to.hIcon = from.hIcon;
    to.iIcon = from.iIcon;
    to.dwAttributes = from.dwAttributes;
}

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

template <typename From, typename To>
void CopyShellExecuteNumbers(const From& from, To& to) {
    to.fMask = from.fMask;
    to.hwnd = from.hwnd;
    to.nShow = from.nShow;
    to.hInstApp = from.hInstApp;
    to.lpIDList = from.lpIDList;
    to.hkeyClass = from.hkeyClass;
    to.dwHotKey = from.dwHotKey;
    to.hIcon = from.hIcon;
    to.hProcess = from.hProcess;
}

// The members of the file dialogs' structure that the dialog may change.
template <typename From, typename To>
void CopyOpenFileNameResults(const From& from, To& to) {
    to.hwndOwner = from.hwndOwner;
    to.hInstance = from.hInstance;
    to.nFilterIndex = from.nFilterIndex;
    to.Flags = from.Flags;
    to.nFileOffset = from.nFileOffset;
    to.nFileExtension = from.nFileExtension;
    to.lCustData = from.lCustData;
    to.lpfnHook = reinterpret_cast<decltype(to.lpfnHook)>(from.lpfnHook);
}

// A list of strings closed by an empty string, converted whole.
std::unique_ptr<char[]> NarrowListCopy(const wchar_t* list) {
    if (!list) return nullptr;
    const size_t units = ListLengthWithin(list, static_cast<size_t>(INT_MAX / 3));
    std::unique_ptr<char[]> copy(new char[3 * units + 1]());
    WideCharToMultiByte(CP_ACP, 0, list, static_cast<int>(units), copy.get(), static_cast<int>(3 * units + 1),
                        nullptr, nullptr);
    return copy;
}

// A caller's in-out text buffer of `count` characters as an ANSI buffer of
// `count` bytes holding the caller's initial text.
std::unique_ptr<char[]> NarrowBufferCopy(const wchar_t* text, DWORD count) {
    if (!text || count == 0) return nullptr;
    std::unique_ptr<char[]> copy = NewNarrowBuffer(count);
    NarrowInto(text, ClampToInt(count), copy.get(), ClampToInt(count));
    copy[ClampToInt(count) - 1] = 0;
    return copy;
}

// Widens an ANSI dialog buffer back, the whole list of names for a
// multi-selection.
void WidenDialogBuffer(const char* ansi, wchar_t* wide, DWORD count, bool list) {
    if (!ansi || !wide || count == 0) return;
    const int capacity = ClampToInt(count);
    if (!list) {
        WidenInto(ansi, capacity, wide, capacity);
        return;
    }
    MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(ListLengthWithin(ansi, capacity)), wide, capacity);
}

BOOL RunFileDialog(LPOPENFILENAMEW dialog, BOOL(WINAPI* show)(LPOPENFILENAMEA)) {
    if (!dialog) return show(nullptr);
    OPENFILENAMEA ansi{};
    ansi.lStructSize = kOpenFileNameAnsiSize;
    ansi.hwndOwner = dialog->hwndOwner;
    ansi.hInstance = dialog->hInstance;
    ansi.nMaxCustFilter = dialog->nMaxCustFilter;
    ansi.nFilterIndex = dialog->nFilterIndex;
    ansi.nMaxFile = dialog->nMaxFile;
    ansi.nMaxFileTitle = dialog->nMaxFileTitle;
    ansi.Flags = dialog->Flags;
    ansi.nFileOffset = dialog->nFileOffset;
    ansi.nFileExtension = dialog->nFileExtension;
    ansi.lCustData = dialog->lCustData;
    ansi.lpfnHook = reinterpret_cast<LPOFNHOOKPROC>(dialog->lpfnHook);

    const std::unique_ptr<char[]> filter = NarrowListCopy(dialog->lpstrFilter);
    const std::unique_ptr<char[]> customFilter = NarrowBufferCopy(dialog->lpstrCustomFilter, dialog->nMaxCustFilter);
    const std::unique_ptr<char[]> file = NarrowBufferCopy(dialog->lpstrFile, dialog->nMaxFile);
    const std::unique_ptr<char[]> fileTitle = NarrowBufferCopy(dialog->lpstrFileTitle, dialog->nMaxFileTitle);
    const std::unique_ptr<char[]> initialDir = NarrowCopy(dialog->lpstrInitialDir);
    const std::unique_ptr<char[]> title = NarrowCopy(dialog->lpstrTitle);
    const std::unique_ptr<char[]> defaultExtension = NarrowCopy(dialog->lpstrDefExt);
    const std::unique_ptr<char[]> templateName = NarrowCopyUnlessId(dialog->lpTemplateName);
    ansi.lpstrFilter = filter.get();
    ansi.lpstrCustomFilter = customFilter.get();
    ansi.lpstrFile = file.get();
    ansi.lpstrFileTitle = fileTitle.get();
    ansi.lpstrInitialDir = initialDir.get();
    ansi.lpstrTitle = title.get();
    ansi.lpstrDefExt = defaultExtension.get();
    ansi.lpTemplateName = TextOrId(dialog->lpTemplateName, templateName);

    const BOOL result = show(&ansi);
    if (!result) return result;
    const bool multiSelection = (ansi.Flags & OFN_ALLOWMULTISELECT) != 0;
    WidenDialogBuffer(customFilter.get(), dialog->lpstrCustomFilter, dialog->nMaxCustFilter, true);
    WidenDialogBuffer(file.get(), dialog->lpstrFile, dialog->nMaxFile, multiSelection);
    WidenDialogBuffer(fileTitle.get(), dialog->lpstrFileTitle, dialog->nMaxFileTitle, false);
    CopyOpenFileNameResults(ansi, *dialog);
    return result;
}

// The date, time and number formats: the ANSI function writes into a
// temporary buffer of the caller's count, which is then widened; the answer
// is the number of units written, or the ANSI answer for a size query.
template <typename Call>
int FormatIntoWide(wchar_t* text, int count, Call call) {
    std::unique_ptr<char[]> narrow = NewNarrowBuffer(count);
    const int result = call(narrow.get(), count);
    if (result <= 0 || count <= 0) return result;
    return MultiByteToWideChar(CP_ACP, 0, narrow.get(), result, text, count);
}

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

bool ShortPathOf(const char* path, char (&out)[kAnsiPathBytes]) {
    const DWORD length = GetShortPathNameA(path, out, kAnsiPathBytes);
    if (length == 0) return false;
    if (length < kAnsiPathBytes) return true;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
}

constexpr const char* kRenameSection = "rename";
constexpr const char* kRenameFile = "wininit.ini";
constexpr DWORD kRenameSectionLimit = 1u << 20;

// The profile functions keep one line per key, but every request is a line
// of its own (several deletions all have the key NUL): the section is read
// whole and written back whole with the new line behind the others.
bool AppendRenameLine(const std::string& line) {
    std::vector<char> section(4096);
    DWORD length = 0;
    for (;;) {
        length = GetPrivateProfileSectionA(kRenameSection, section.data(), static_cast<DWORD>(section.size()),
                                           kRenameFile);
        if (length + 2 < section.size()) break;
        if (section.size() >= kRenameSectionLimit) {
            SetLastError(ERROR_MORE_DATA);
            return false;
        }
        section.resize(section.size() * 2);
    }
    // Each line ends in its NUL; the section in one more.
    std::string lines(section.data(), length);
    lines += line;
    lines.append(2, '\0');
    return WritePrivateProfileSectionA(kRenameSection, lines.data(), kRenameFile) != 0;
}

// The ANSI functions of the version library, which the program does not
// import; looked up once in the system folder's copy.
struct VersionAnsiEntryPoints {
    DWORD(WINAPI* GetFileVersionInfoSizeA)(LPCSTR, LPDWORD);
    BOOL(WINAPI* GetFileVersionInfoA)(LPCSTR, DWORD, DWORD, LPVOID);
    BOOL(WINAPI* VerQueryValueA)(LPCVOID, LPCSTR, LPVOID*, PUINT);
};

template <typename Function>
Function* LookupVersion(const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(LookupSystemEntryPoint("version", name)));
}

const VersionAnsiEntryPoints& VersionAnsi() {
    static const VersionAnsiEntryPoints table{
        LookupVersion<DWORD WINAPI(LPCSTR, LPDWORD)>("GetFileVersionInfoSizeA"),
        LookupVersion<BOOL WINAPI(LPCSTR, DWORD, DWORD, LPVOID)>("GetFileVersionInfoA"),
        LookupVersion<BOOL WINAPI(LPCVOID, LPCSTR, LPVOID*, PUINT)>("VerQueryValueA")};
    return table;
}

void ProcessEntryToWide(const tagPROCESSENTRY32& ansi, PROCESSENTRY32W& wide) {
    wide.cntUsage = ansi.cntUsage;
    wide.th32ProcessID = ansi.th32ProcessID;
    wide.th32DefaultHeapID = ansi.th32DefaultHeapID;
    wide.th32ModuleID = ansi.th32ModuleID;
    wide.cntThreads = ansi.cntThreads;
    wide.th32ParentProcessID = ansi.th32ParentProcessID;
    wide.pcPriClassBase = ansi.pcPriClassBase;
    wide.dwFlags = ansi.dwFlags;
    WidenInto(ansi.szExeFile, MAX_PATH, wide.szExeFile, MAX_PATH);
}

using ProcessStepA = BOOL WINAPI(HANDLE, tagPROCESSENTRY32*);

BOOL ProcessStep(ProcessStepA* step, HANDLE snapshot, LPPROCESSENTRY32W entry) {
    tagPROCESSENTRY32 ansi{};
    ansi.dwSize = sizeof ansi;
    const BOOL result = CallOptional(step, BOOL{FALSE}, snapshot, &ansi);
    if (result && entry) ProcessEntryToWide(ansi, *entry);
    return result;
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
// The conversion routines.

std::unique_ptr<char[]> NarrowCopy(const wchar_t* text) {
    if (!text) return nullptr;
    const size_t units = std::wcslen(text);
    if (units > (INT_MAX - 1) / 3) throw std::bad_alloc();
    const int bytes = static_cast<int>(3 * units + 1);
    std::unique_ptr<char[]> copy(new char[bytes]());
    WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(units + 1), copy.get(), bytes, nullptr, nullptr);
    return copy;
}

int NarrowInto(const wchar_t* text, int units, char* buffer, int size) {
    if (!text || !buffer || units <= 0 || size <= 0) return 0;
    const size_t length = LengthWithin(text, static_cast<size_t>(units));
    const int count = length < static_cast<size_t>(units) ? static_cast<int>(length + 1) : units;
    return WideCharToMultiByte(CP_ACP, 0, text, count, buffer, size, nullptr, nullptr);
}

int WidenInto(const char* text, int bytes, wchar_t* buffer, int capacity) {
    if (!text || !buffer || bytes <= 0 || capacity <= 0) return 0;
    const size_t length = LengthWithin(text, static_cast<size_t>(bytes));
    const int count = length < static_cast<size_t>(bytes) ? static_cast<int>(length + 1) : bytes;
    return MultiByteToWideChar(CP_ACP, 0, text, count, buffer, capacity);
}

std::unique_ptr<wchar_t[]> WidenCopy(const char* text) {
    if (!text) return nullptr;
    const size_t length = std::strlen(text);
    if (length >= INT_MAX) throw std::bad_alloc();
    const int units = static_cast<int>(length + 1);
    std::unique_ptr<wchar_t[]> copy(new wchar_t[units]());
    MultiByteToWideChar(CP_ACP, 0, text, units, copy.get(), units);
    return copy;
}

bool IsExactAnsiForm(const wchar_t* wide, int units, const char* ansi, int bytes) {
    if (units <= 0 || bytes <= 0) return units <= 0 && bytes <= 0;
    if (MultiByteToWideChar(CP_ACP, 0, ansi, bytes, nullptr, 0) != units) return false;
    std::vector<wchar_t> back(static_cast<size_t>(units));
    MultiByteToWideChar(CP_ACP, 0, ansi, bytes, back.data(), units);
    return std::wmemcmp(back.data(), wide, static_cast<size_t>(units)) == 0;
}

bool NarrowNameCopy(const wchar_t* name, std::unique_ptr<char[]>& out) {
    out = NarrowCopy(name);
    if (!name) return true;
    if (IsExactAnsiForm(name, static_cast<int>(std::wcslen(name)), out.get(),
                        static_cast<int>(std::strlen(out.get()))))
        return true;
    out.reset();
    return false;
}

RebootRenameStep AddRebootRename(const char* source, const char* target) {
    char shortSource[kAnsiPathBytes], shortTarget[kAnsiPathBytes] = "NUL";
    if (!ShortPathOf(source, shortSource)) return RebootRenameStep::ShortSource;
    if (target && !ShortPathOf(target, shortTarget)) return RebootRenameStep::ShortTarget;
    if (!AppendRenameLine(std::string(shortTarget) + "=" + shortSource)) return RebootRenameStep::RenameList;
    return RebootRenameStep::Done;
}

LayerNT* CreateLayerForVersion(DWORD version) {
    if (IsWin9xVersion(version)) return new Layer9x;
    return new LayerNT;
}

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

int Layer9x::GetClipboardFormatName(UINT format, LPWSTR name, int cchMaxCount) {
    return CallIntoWide(name, cchMaxCount,
                        [&](char* narrow) { return GetClipboardFormatNameA(format, narrow, cchMaxCount); });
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
    const int count = WideCharToMultiByte(CP_ACP, 0, &character, 1, bytes, 2, nullptr, nullptr);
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

// ---------------------------------------------------------------------------
// Files and folders.

BOOL Layer9x::FindNextFile(HANDLE find, LPWIN32_FIND_DATAW data) {
    WIN32_FIND_DATAA ansi{};
    if (data) FindDataToAnsi(*data, ansi);
    const BOOL result = FindNextFileA(find, &ansi);
    if (result && data) FindDataToWide(ansi, *data);
    return result;
}

HANDLE Layer9x::FindFirstFile(LPCWSTR fileName, LPWIN32_FIND_DATAW data) {
    const AnsiName name(fileName);
    if (!name.exact) return RefuseName(INVALID_HANDLE_VALUE);
    WIN32_FIND_DATAA ansi{};
    const HANDLE find = FindFirstFileA(name.get(), &ansi);
    if (find != INVALID_HANDLE_VALUE && data) FindDataToWide(ansi, *data);
    return find;
}

// As the wide function: the length without the terminator when the path
// fits the caller's buffer, else the units it needs with the terminator,
// the buffer untouched.
DWORD Layer9x::GetCurrentDirectory(DWORD nBufferLength, LPWSTR buffer) {
    char narrow[kAnsiPathBytes] = {};
    const DWORD result = GetCurrentDirectoryA(kAnsiPathBytes, narrow);
    if (result == 0 || result >= kAnsiPathBytes) return result;
    const int bytes = static_cast<int>(result) + 1;
    const int units = MultiByteToWideChar(CP_ACP, 0, narrow, bytes, nullptr, 0);
    if (units == 0) return 0;
    if (!buffer || nBufferLength < static_cast<DWORD>(units)) return static_cast<DWORD>(units);
    MultiByteToWideChar(CP_ACP, 0, narrow, bytes, buffer, units);
    return static_cast<DWORD>(units - 1);
}

BOOL Layer9x::SetCurrentDirectory(LPCWSTR path) {
    const AnsiName name(path);
    return name.exact ? SetCurrentDirectoryA(name.get()) : RefuseName(FALSE);
}

HANDLE Layer9x::CreateFile(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                           DWORD creation, DWORD flags, HANDLE templateFile) {
    const AnsiName name(fileName);
    if (!name.exact) return RefuseName(INVALID_HANDLE_VALUE);
    return CreateFileA(name.get(), access, shareMode, security, creation, flags, templateFile);
}

DWORD Layer9x::GetTempPath(DWORD nBufferLength, LPWSTR buffer) {
    return CallIntoWide(buffer, nBufferLength, [&](char* narrow) { return GetTempPathA(nBufferLength, narrow); });
}

UINT Layer9x::GetTempFileName(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
    const AnsiName folder(path), start(prefix);
    if (!folder.exact || !start.exact) return RefuseName(UINT{0});
    char narrow[kAnsiPathBytes] = {};
    const UINT result = GetTempFileNameA(folder.get(), start.get(), unique, narrow);
    if (result == 0 || !tempFileName) return result;
    narrow[kAnsiPathBytes - 1] = 0;
    const std::unique_ptr<wchar_t[]> wide = WidenCopy(narrow);
    std::wmemcpy(tempFileName, wide.get(), std::wcslen(wide.get()) + 1);
    return result;
}

DWORD Layer9x::GetLogicalDriveStrings(DWORD nBufferLength, LPWSTR buffer) {
    const int capacity = ClampToInt(nBufferLength);
    std::unique_ptr<char[]> narrow = NewNarrowBuffer(capacity);
    const DWORD result = GetLogicalDriveStringsA(static_cast<DWORD>(capacity), narrow.get());
    if (result == 0 || capacity == 0 || !buffer) return result;
    // The list with its closing empty string, as far as the buffer holds it.
    const int bytes = result < static_cast<DWORD>(capacity) ? static_cast<int>(result) + 1 : capacity;
    MultiByteToWideChar(CP_ACP, 0, narrow.get(), bytes, buffer, capacity);
    return result;
}

// A root that does not convert is no root of this system.
UINT Layer9x::GetDriveType(LPCWSTR rootPath) {
    const AnsiName root(rootPath);
    return root.exact ? GetDriveTypeA(root.get()) : UINT{DRIVE_NO_ROOT_DIR};
}

UINT Layer9x::GetSystemDirectory(LPWSTR buffer, UINT uSize) {
    return CallIntoWide(buffer, uSize, [&](char* narrow) { return GetSystemDirectoryA(narrow, uSize); });
}

UINT Layer9x::GetWindowsDirectory(LPWSTR buffer, UINT uSize) {
    return CallIntoWide(buffer, uSize, [&](char* narrow) { return GetWindowsDirectoryA(narrow, uSize); });
}

DWORD Layer9x::GetShortPathName(LPCWSTR longPath, LPWSTR shortPath, DWORD cchBuffer) {
    const AnsiName path(longPath);
    if (!path.exact) return RefuseName(DWORD{0});
    return CallIntoWide(shortPath, cchBuffer,
                        [&](char* narrow) { return GetShortPathNameA(path.get(), narrow, cchBuffer); });
}

BOOL Layer9x::CreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
    const AnsiName name(path);
    return name.exact ? CreateDirectoryA(name.get(), security) : RefuseName(FALSE);
}

BOOL Layer9x::RemoveDirectory(LPCWSTR path) {
    const AnsiName name(path);
    return name.exact ? RemoveDirectoryA(name.get()) : RefuseName(FALSE);
}

DWORD Layer9x::GetFileAttributes(LPCWSTR fileName) {
    const AnsiName name(fileName);
    return name.exact ? GetFileAttributesA(name.get()) : RefuseName(INVALID_FILE_ATTRIBUTES);
}

BOOL Layer9x::SetFileAttributes(LPCWSTR fileName, DWORD attributes) {
    const AnsiName name(fileName);
    return name.exact ? SetFileAttributesA(name.get(), attributes) : RefuseName(FALSE);
}

BOOL Layer9x::DeleteFile(LPCWSTR fileName) {
    const AnsiName name(fileName);
    return name.exact ? DeleteFileA(name.get()) : RefuseName(FALSE);
}

BOOL Layer9x::CopyFile(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
    const AnsiName from(existingFileName), to(newFileName);
    if (!from.exact || !to.exact) return RefuseName(FALSE);
    return CopyFileA(from.get(), to.get(), failIfExists);
}

BOOL Layer9x::MoveFile(LPCWSTR existingFileName, LPCWSTR newFileName) {
    const AnsiName from(existingFileName), to(newFileName);
    if (!from.exact || !to.exact) return RefuseName(FALSE);
    return MoveFileA(from.get(), to.get());
}

BOOL Layer9x::MoveFileEx(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    const AnsiName from(existingFileName), to(newFileName);
    if (!from.exact || !to.exact) return RefuseName(FALSE);
    constexpr DWORD kRebootFlags = MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING;
    constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
    const bool atReboot = (flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
    if (flags & ~(atReboot ? kRebootFlags : kMoveFlags)) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    // The start-up's rename list replaces an existing target by itself.
    if (atReboot) return AddRebootRename(from.get(), to.get()) == RebootRenameStep::Done;
    if (MoveFileA(from.get(), to.get())) return TRUE;
    // MoveFile never replaces a file, and deleting the target first could
    // lose it when the move then fails.
    const DWORD failure = GetLastError();
    if ((flags & MOVEFILE_REPLACE_EXISTING) && (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS))
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

DWORD Layer9x::GetFullPathName(LPCWSTR fileName, DWORD nBufferLength, LPWSTR buffer, LPWSTR* filePart) {
    const int capacity = ClampToInt(nBufferLength);
    std::unique_ptr<char[]> narrow = NewNarrowBuffer(capacity);
    const AnsiName name(fileName);
    if (!name.exact) return RefuseName(DWORD{0});
    char* narrowPart = nullptr;
    const DWORD result = GetFullPathNameA(name.get(), static_cast<DWORD>(capacity), narrow.get(), &narrowPart);
    // A result of the buffer's size or more is the size it needs.
    if (result == 0 || result >= static_cast<DWORD>(capacity) || !buffer) return result;
    WidenInto(narrow.get(), capacity, buffer, capacity);
    if (!filePart) return result;
    const bool partInBuffer = narrowPart && narrowPart >= narrow.get() && narrowPart < narrow.get() + capacity;
    if (!partInBuffer) {
        *filePart = nullptr;
        return result;
    }
    // The wide characters that the bytes before the file part became.
    const int before = static_cast<int>(narrowPart - narrow.get());
    const int units = before ? MultiByteToWideChar(CP_ACP, 0, narrow.get(), before, nullptr, 0) : 0;
    *filePart = buffer + units;
    return result;
}

DWORD Layer9x::ExpandEnvironmentStrings(LPCWSTR source, LPWSTR destination, DWORD nSize) {
    const std::unique_ptr<char[]> text = NarrowCopy(source);
    return CallIntoWide(destination, nSize,
                        [&](char* narrow) { return ExpandEnvironmentStringsA(text.get(), narrow, nSize); });
}

BOOL Layer9x::GetOpenFileName(LPOPENFILENAMEW dialog) { return RunFileDialog(dialog, GetOpenFileNameA); }

BOOL Layer9x::GetSaveFileName(LPOPENFILENAMEW dialog) { return RunFileDialog(dialog, GetSaveFileNameA); }

HMODULE Layer9x::LoadLibrary(LPCWSTR fileName) {
    const AnsiName name(fileName);
    return name.exact ? LoadLibraryA(name.get()) : RefuseName(HMODULE{});
}

HMODULE Layer9x::LoadLibraryEx(LPCWSTR fileName, HANDLE file, DWORD flags) {
    const AnsiName name(fileName);
    return name.exact ? LoadLibraryExA(name.get(), file, flags) : RefuseName(HMODULE{});
}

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
    const int units = MultiByteToWideChar(CP_ACP, 0, narrow, bytes, nullptr, 0);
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
    MultiByteToWideChar(CP_ACP, 0, narrow, bytes, wide, units);
    return static_cast<DWORD>(units - 1);
}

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
    return CallIntoWide(buffer, pcbBuffer ? *pcbBuffer : 0,
                        [&](char* narrow) { return GetUserNameA(narrow, pcbBuffer); });
}

BOOL Layer9x::GetComputerName(LPWSTR buffer, LPDWORD nSize) {
    return CallIntoWide(buffer, nSize ? *nSize : 0, [&](char* narrow) { return GetComputerNameA(narrow, nSize); });
}

BOOL Layer9x::SetComputerName(LPCWSTR computerName) { return SetComputerNameA(NarrowCopy(computerName).get()); }

DWORD Layer9x::GetModuleFileName(HMODULE module, LPWSTR fileName, DWORD nSize) {
    return CallIntoWide(fileName, nSize, [&](char* narrow) { return GetModuleFileNameA(module, narrow, nSize); });
}

DWORD Layer9x::GetEnvironmentVariable(LPCWSTR name, LPWSTR buffer, DWORD nSize) {
    const std::unique_ptr<char[]> narrowName = NarrowCopy(name);
    return CallIntoWide(buffer, nSize,
                        [&](char* narrow) { return GetEnvironmentVariableA(narrowName.get(), narrow, nSize); });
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
    const int size = static_cast<int>(2 * charsToWrite);
    std::unique_ptr<char[]> narrow = NewNarrowBuffer(size);
    const int bytes = WideCharToMultiByte(GetConsoleOutputCP(), 0, static_cast<const wchar_t*>(buffer),
                                          static_cast<int>(charsToWrite), narrow.get(), size, nullptr, nullptr);
    if (bytes == 0 && buffer) return FALSE;
    return WriteConsoleA(console, narrow.get(), static_cast<DWORD>(bytes), charsWritten, reserved);
}

// ---------------------------------------------------------------------------
// Locale formatting.

int Layer9x::GetLocaleInfo(LCID locale, LCTYPE type, LPWSTR data, int cchData) {
    return CallIntoWide(data, cchData, [&](char* narrow) { return GetLocaleInfoA(locale, type, narrow, cchData); });
}

int Layer9x::GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR timeText,
                           int cchTime) {
    const std::unique_ptr<char[]> picture = NarrowCopy(format);
    return FormatIntoWide(timeText, cchTime, [&](char* narrow, int count) {
        return GetTimeFormatA(locale, flags, time, picture.get(), narrow, count);
    });
}

int Layer9x::GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR dateText,
                           int cchDate) {
    const std::unique_ptr<char[]> picture = NarrowCopy(format);
    return FormatIntoWide(dateText, cchDate, [&](char* narrow, int count) {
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
    return FormatIntoWide(numberText, cchNumber, [&](char* narrow, int count) {
        return GetNumberFormatA(locale, flags, narrowValue.get(), format ? &ansi : nullptr, narrow, count);
    });
}

// ---------------------------------------------------------------------------
// The shell.

HINSTANCE Layer9x::ShellExecute(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                                INT showCommand) {
    const AnsiName target(file), arguments(parameters), folder(directory);
    // The shell's answer for a failure is a value of 32 or less.
    if (!target.exact || !arguments.exact || !folder.exact)
        return RefuseName(reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_FNF)));
    return ShellExecuteA(window, NarrowCopy(operation).get(), target.get(), arguments.get(), folder.get(),
                         showCommand);
}

BOOL Layer9x::ShellExecuteEx(SHELLEXECUTEINFOW* info) {
    if (!info) return ShellExecuteExA(nullptr);
    const AnsiName file(info->lpFile), parameters(info->lpParameters), directory(info->lpDirectory);
    if (!file.exact || !parameters.exact || !directory.exact) return RefuseName(FALSE);
    SHELLEXECUTEINFOA ansi{};
    ansi.cbSize = sizeof ansi;
    CopyShellExecuteNumbers(*info, ansi);
    const std::unique_ptr<char[]> verb = NarrowCopy(info->lpVerb);
    const std::unique_ptr<char[]> className =
        (info->fMask & SEE_MASK_CLASSNAME) ? NarrowCopy(info->lpClass) : nullptr;
    ansi.lpVerb = verb.get();
    ansi.lpFile = file.get();
    ansi.lpParameters = parameters.get();
    ansi.lpDirectory = directory.get();
    ansi.lpClass = className.get();
    const BOOL result = ShellExecuteExA(&ansi);
    CopyShellExecuteNumbers(ansi, *info);
    return result;
}

DWORD_PTR Layer9x::SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT, UINT flags) {
    const bool isIdList = (flags & SHGFI_PIDL) != 0;
    const AnsiName narrowPath(isIdList ? nullptr : path);
    if (!narrowPath.exact) return RefuseName(DWORD_PTR{0});
    SHFILEINFOA ansi{};
    if (info) {
        CopyShFileInfoNumbers(*info, ansi);
        NarrowInto(info->szDisplayName, MAX_PATH, ansi.szDisplayName, MAX_PATH);
        NarrowInto(info->szTypeName, 80, ansi.szTypeName, 80);
    }
    const DWORD_PTR result = SHGetFileInfoA(isIdList ? reinterpret_cast<LPCSTR>(path) : narrowPath.get(), attributes,
                                            info ? &ansi : nullptr, kShFileInfoAnsiSize, flags);
    if (result && info) {
        CopyShFileInfoNumbers(ansi, *info);
        WidenInto(ansi.szDisplayName, MAX_PATH, info->szDisplayName, MAX_PATH);
        WidenInto(ansi.szTypeName, 80, info->szTypeName, 80);
    }
    return result;
}

BOOL Layer9x::SHGetPathFromIDList(LPCITEMIDLIST idList, LPWSTR path) {
    return CallIntoWide(path, MAX_PATH, [&](char* narrow) { return SHGetPathFromIDListA(idList, narrow); });
}

BOOL Layer9x::Shell_NotifyIconAnsi(DWORD message, PNOTIFYICONDATAW data) {
    if (!data) return Shell_NotifyIconA(message, nullptr);
    NOTIFYICONDATAA ansi{};
    ansi.cbSize = kNotifyIconAnsiSize;
    ansi.hWnd = data->hWnd;
    ansi.uID = data->uID;
    ansi.uFlags = data->uFlags;
    ansi.uCallbackMessage = data->uCallbackMessage;
    ansi.hIcon = data->hIcon;
    ansi.dwState = data->dwState;
    ansi.dwStateMask = data->dwStateMask;
    ansi.uTimeout = data->uTimeout;
    ansi.dwInfoFlags = data->dwInfoFlags;
    // The tip keeps its last byte free, so that the converted text always
    // ends inside the array.
    if (data->uFlags & NIF_TIP)
        NarrowInto(data->szTip, kNotifyTipUnits, ansi.szTip, static_cast<int>(sizeof ansi.szTip) - 1);
    if (data->uFlags & NIF_INFO) {
        NarrowInto(data->szInfo, 256, ansi.szInfo, 256);
        NarrowInto(data->szInfoTitle, 64, ansi.szInfoTitle, 64);
    }
    return Shell_NotifyIconA(message, &ansi);
}

// ---------------------------------------------------------------------------
// Tool help and version information.

BOOL Layer9x::Process32First(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return ProcessStep(EntryPoints.Process32First, snapshot, entry);
}

BOOL Layer9x::Process32Next(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return ProcessStep(EntryPoints.Process32Next, snapshot, entry);
}

BOOL Layer9x::Module32First(HANDLE snapshot, LPMODULEENTRY32W entry) {
    tagMODULEENTRY32 ansi{};
    ansi.dwSize = sizeof ansi;
    const BOOL result = CallOptional(EntryPoints.Module32First, BOOL{FALSE}, snapshot, &ansi);
    if (!result || !entry) return result;
    entry->th32ModuleID = ansi.th32ModuleID;
    entry->th32ProcessID = ansi.th32ProcessID;
    entry->GlblcntUsage = ansi.GlblcntUsage;
    entry->ProccntUsage = ansi.ProccntUsage;
    entry->modBaseAddr = ansi.modBaseAddr;
    entry->modBaseSize = ansi.modBaseSize;
    entry->hModule = ansi.hModule;
    WidenInto(ansi.szModule, MAX_MODULE_NAME32 + 1, entry->szModule, MAX_MODULE_NAME32 + 1);
    WidenInto(ansi.szExePath, MAX_PATH, entry->szExePath, MAX_PATH);
    return result;
}

DWORD Layer9x::GetFileVersionInfoSize(LPCWSTR fileName, LPDWORD handle) {
    return CallOptional(VersionAnsi().GetFileVersionInfoSizeA, DWORD{0}, NarrowCopy(fileName).get(), handle);
}

BOOL Layer9x::GetFileVersionInfo(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data) {
    return CallOptional(VersionAnsi().GetFileVersionInfoA, BOOL{FALSE}, NarrowCopy(fileName).get(), handle, length,
                        data);
}

BOOL Layer9x::VerQueryValue(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
    return CallOptional(VersionAnsi().VerQueryValueA, BOOL{FALSE}, block, NarrowCopy(subBlock).get(), buffer, length);
}

}  // namespace Windows
