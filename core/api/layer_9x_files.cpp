// The 9x layer's files, folders, file dialogs and libraries.
#include "core/api/layer_9x.h"

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <memory>
#include <vector>

#include "core/api/ansi_text.h"
#include "core/api/layer_9x_calls.h"
#include "core/api/reboot_rename.h"

namespace Windows {

namespace {

// The ANSI forms as the 9x family defines them; only a 32-bit build has
// their documented sizes (pointers and handles are wider on a 64-bit one).
constexpr DWORD kOpenFileNameAnsiSize = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR);

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(WIN32_FIND_DATAA) == 320, "9x find data");
static_assert(kOpenFileNameAnsiSize == 76, "9x file dialog");
#endif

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

// The members of the file dialogs' structure that the dialog may change,
// but for the offsets into the file buffer, which count bytes here.
template <typename From, typename To>
void CopyOpenFileNameResults(const From& from, To& to) {
    to.hwndOwner = from.hwndOwner;
    to.hInstance = from.hInstance;
    to.nFilterIndex = from.nFilterIndex;
    to.Flags = from.Flags;
    to.lCustData = from.lCustData;
    to.lpfnHook = reinterpret_cast<decltype(to.lpfnHook)>(from.lpfnHook);
}

// A list of strings closed by an empty string, converted whole.
std::unique_ptr<char[]> NarrowListCopy(const wchar_t* list) {
    if (!list) return nullptr;
    const size_t units = ListLengthWithin(list, static_cast<size_t>(INT_MAX / 3));
    std::unique_ptr<char[]> copy(new char[3 * units + 1]());
    WideToAnsi(list, static_cast<int>(units), copy.get(), static_cast<int>(3 * units + 1));
    return copy;
}

// A caller's in-out text buffer of `count` characters for the ANSI dialog,
// with room for as many characters of the code page and holding the
// caller's initial text.
class DialogBuffer {
public:
    DialogBuffer(wchar_t* caller, DWORD count)
        : caller_(caller), count_(count), room_(caller ? AnsiRoom(count) : 0), narrow_(NewNarrowBuffer(room_)) {
        if (!narrow_) return;
        NarrowInto(caller, ClampToInt(count), narrow_.get(), room_);
        narrow_[room_ - 1] = 0;
    }
    char* Buffer() const { return narrow_.get(); }
    // The ANSI dialog's count: the room, or the caller's count for no buffer.
    DWORD Count() const { return narrow_ ? static_cast<DWORD>(room_) : count_; }
    // Reads what the dialog wrote, the whole list of names for `list`; false
    // when it takes more than the caller's characters.
    bool Widen(bool list) {
        if (!narrow_) return true;
        const size_t length = LengthWithin(narrow_.get(), static_cast<size_t>(room_));
        const int bytes = static_cast<int>(list ? ListLengthWithin(narrow_.get(), static_cast<size_t>(room_))
                                                : std::min<size_t>(length + 1, static_cast<size_t>(room_)));
        const int units = AnsiToWide(narrow_.get(), bytes, nullptr, 0);
        if (static_cast<DWORD>(units) > count_) return false;
        wide_.resize(static_cast<size_t>(units));
        AnsiToWide(narrow_.get(), bytes, wide_.data(), units);
        return true;
    }
    void CopyBack() const {
        if (narrow_) std::wmemcpy(caller_, wide_.data(), wide_.size());
    }
    // The dialog's offset into the buffer, a count of bytes, as the count of
    // units that those bytes widen to; 0 (no extension) stays 0.
    WORD UnitOffset(WORD byteOffset) const {
        if (!narrow_ || byteOffset == 0) return 0;
        const int bytes = std::min(static_cast<int>(byteOffset), room_);
        return static_cast<WORD>(AnsiToWide(narrow_.get(), bytes, nullptr, 0));
    }

private:
    wchar_t* caller_;
    DWORD count_;
    int room_;
    std::unique_ptr<char[]> narrow_;
    std::vector<wchar_t> wide_;
};

// A selection whose wide form the caller's buffers do not hold gets the
// dialog's answer for a buffer too small, FALSE, the buffers untouched.
BOOL RunFileDialog(LPOPENFILENAMEW dialog, BOOL(WINAPI* show)(LPOPENFILENAMEA)) {
    if (!dialog) return show(nullptr);
    DialogBuffer customFilter(dialog->lpstrCustomFilter, dialog->nMaxCustFilter);
    DialogBuffer file(dialog->lpstrFile, dialog->nMaxFile);
    DialogBuffer fileTitle(dialog->lpstrFileTitle, dialog->nMaxFileTitle);
    OPENFILENAMEA ansi{};
    ansi.lStructSize = kOpenFileNameAnsiSize;
    ansi.hwndOwner = dialog->hwndOwner;
    ansi.hInstance = dialog->hInstance;
    ansi.nMaxCustFilter = customFilter.Count();
    ansi.nFilterIndex = dialog->nFilterIndex;
    ansi.nMaxFile = file.Count();
    ansi.nMaxFileTitle = fileTitle.Count();
    ansi.Flags = dialog->Flags;
    ansi.nFileOffset = dialog->nFileOffset;
    ansi.nFileExtension = dialog->nFileExtension;
    ansi.lCustData = dialog->lCustData;
    ansi.lpfnHook = reinterpret_cast<LPOFNHOOKPROC>(dialog->lpfnHook);

    const std::unique_ptr<char[]> filter = NarrowListCopy(dialog->lpstrFilter);
    const std::unique_ptr<char[]> initialDir = NarrowCopy(dialog->lpstrInitialDir);
    const std::unique_ptr<char[]> title = NarrowCopy(dialog->lpstrTitle);
    const std::unique_ptr<char[]> defaultExtension = NarrowCopy(dialog->lpstrDefExt);
    const std::unique_ptr<char[]> templateName = NarrowCopyUnlessId(dialog->lpTemplateName);
    ansi.lpstrFilter = filter.get();
    ansi.lpstrCustomFilter = customFilter.Buffer();
    ansi.lpstrFile = file.Buffer();
    ansi.lpstrFileTitle = fileTitle.Buffer();
    ansi.lpstrInitialDir = initialDir.get();
    ansi.lpstrTitle = title.get();
    ansi.lpstrDefExt = defaultExtension.get();
    ansi.lpTemplateName = TextOrId(dialog->lpTemplateName, templateName);

    const BOOL result = show(&ansi);
    if (!result) return result;
    const bool multiSelection = (ansi.Flags & OFN_ALLOWMULTISELECT) != 0;
    if (!customFilter.Widen(true) || !file.Widen(multiSelection) || !fileTitle.Widen(false)) return FALSE;
    customFilter.CopyBack();
    file.CopyBack();
    fileTitle.CopyBack();
    CopyOpenFileNameResults(ansi, *dialog);
    dialog->nFileOffset = file.UnitOffset(ansi.nFileOffset);
    dialog->nFileExtension = file.UnitOffset(ansi.nFileExtension);
    return result;
}

// The start-up's rename list replaces an existing target by itself: one
// that the caller did not allow to be replaced is refused now.
BOOL MoveAtReboot(const char* from, const char* to, DWORD flags) {
    if (to && !(flags & MOVEFILE_REPLACE_EXISTING) && GetFileAttributesA(to) != INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    return AddRebootRename(from, to) == RebootRenameStep::Done;
}

}  // namespace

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

DWORD Layer9x::GetCurrentDirectory(DWORD nBufferLength, LPWSTR buffer) {
    return LengthIntoWide(buffer, nBufferLength,
                          [](char* narrow, DWORD bytes) { return GetCurrentDirectoryA(bytes, narrow); });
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
    return LengthIntoWide(buffer, nBufferLength,
                          [](char* narrow, DWORD bytes) { return GetTempPathA(bytes, narrow); });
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

// The one count that the ANSI function answers as it is: the roots ("C:\")
// are ASCII, so that its bytes are the units of the wide list.
DWORD Layer9x::GetLogicalDriveStrings(DWORD nBufferLength, LPWSTR buffer) {
    const int capacity = ClampToInt(nBufferLength);
    std::unique_ptr<char[]> narrow = NewNarrowBuffer(capacity);
    const DWORD result = GetLogicalDriveStringsA(static_cast<DWORD>(capacity), narrow.get());
    if (result == 0 || capacity == 0 || !buffer) return result;
    // The list with its closing empty string, as far as the buffer holds it.
    const int bytes = result < static_cast<DWORD>(capacity) ? static_cast<int>(result) + 1 : capacity;
    AnsiToWide(narrow.get(), bytes, buffer, capacity);
    return result;
}

// A root that does not convert is no root of this system.
UINT Layer9x::GetDriveType(LPCWSTR rootPath) {
    const AnsiName root(rootPath);
    return root.exact ? GetDriveTypeA(root.get()) : UINT{DRIVE_NO_ROOT_DIR};
}

UINT Layer9x::GetSystemDirectory(LPWSTR buffer, UINT uSize) {
    return LengthIntoWide(buffer, uSize,
                          [](char* narrow, DWORD bytes) { return GetSystemDirectoryA(narrow, bytes); });
}

UINT Layer9x::GetWindowsDirectory(LPWSTR buffer, UINT uSize) {
    return LengthIntoWide(buffer, uSize,
                          [](char* narrow, DWORD bytes) { return GetWindowsDirectoryA(narrow, bytes); });
}

DWORD Layer9x::GetShortPathName(LPCWSTR longPath, LPWSTR shortPath, DWORD cchBuffer) {
    const AnsiName path(longPath);
    if (!path.exact) return RefuseName(DWORD{0});
    return LengthIntoWide(shortPath, cchBuffer,
                          [&](char* narrow, DWORD bytes) { return GetShortPathNameA(path.get(), narrow, bytes); });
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
    if (atReboot) return MoveAtReboot(from.get(), to.get(), flags);
    if (MoveFileA(from.get(), to.get())) return TRUE;
    // MoveFile never replaces a file, and deleting the target first could
    // lose it when the move then fails.
    const DWORD failure = GetLastError();
    if ((flags & MOVEFILE_REPLACE_EXISTING) && (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS))
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

DWORD Layer9x::GetFullPathName(LPCWSTR fileName, DWORD nBufferLength, LPWSTR buffer, LPWSTR* filePart) {
    const AnsiName name(fileName);
    if (!name.exact) return RefuseName(DWORD{0});
    AnsiTextOut text(nBufferLength);
    char* narrowPart = nullptr;
    const DWORD result = LengthIntoWide(text, buffer, nBufferLength, [&](char* narrow, DWORD bytes) {
        return GetFullPathNameA(name.get(), bytes, narrow, &narrowPart);
    });
    // A result of the buffer's size or more is the size it needs.
    if (result == 0 || result >= nBufferLength || !buffer || !filePart) return result;
    const int before = narrowPart ? text.UnitsBefore(narrowPart) : -1;
    *filePart = before >= 0 ? buffer + before : nullptr;
    return result;
}

DWORD Layer9x::ExpandEnvironmentStrings(LPCWSTR source, LPWSTR destination, DWORD nSize) {
    const std::unique_ptr<char[]> text = NarrowCopy(source);
    AnsiTextOut expanded(nSize);
    // The answer counts the terminator, also that of a buffer too small.
    if (!ReadWhole(expanded, [&](char* narrow, int bytes) {
            return ExpandEnvironmentStringsA(text.get(), narrow, static_cast<DWORD>(bytes));
        }))
        return 0;
    expanded.CopyTo(destination, nSize);
    return static_cast<DWORD>(expanded.Units());
}

BOOL Layer9x::GetOpenFileName(LPOPENFILENAMEW dialog) {
    return RunFileDialog(dialog, Layer9xFunctions.getOpenFileName);
}

BOOL Layer9x::GetSaveFileName(LPOPENFILENAMEW dialog) {
    return RunFileDialog(dialog, Layer9xFunctions.getSaveFileName);
}

HMODULE Layer9x::LoadLibrary(LPCWSTR fileName) {
    const AnsiName name(fileName);
    return name.exact ? LoadLibraryA(name.get()) : RefuseName(HMODULE{});
}

HMODULE Layer9x::LoadLibraryEx(LPCWSTR fileName, HANDLE file, DWORD flags) {
    const AnsiName name(fileName);
    return name.exact ? LoadLibraryExA(name.get(), file, flags) : RefuseName(HMODULE{});
}

}  // namespace Windows
