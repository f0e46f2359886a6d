// Fakes for the tool's replaceable system calls, a lock for the state that
// test processes share (the registry's disk class key, the clipboard) and a
// main window made in-process.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/trelvane/identify_block.h"
#include "trelvane/about_dialog.h"
#include "trelvane/drive_list.h"
#include "trelvane/entry_points.h"
#include "trelvane/main_window.h"

namespace trelvane_test {

// CTest runs the test cases as parallel processes in one Wine prefix.
class shared_state_lock {
public:
    // The mutex name is system-wide, so every test process in the prefix waits on the same mutex.
    // If creation fails, the object holds no mutex and neither waits nor releases.
    shared_state_lock() : mutex_(CreateMutexA(nullptr, FALSE, "trelvane-tests-shared-state")) {
        // An abandoned mutex (a test that crashed) is still ours after the wait.
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);
    }
    ~shared_state_lock() {
        if (!mutex_) return;
        // The release has to come from the owning thread, the one that built the lock.
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
    shared_state_lock(const shared_state_lock&) = delete;
    shared_state_lock& operator=(const shared_state_lock&) = delete;

private:
    HANDLE mutex_;
};

struct message_box_call {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

struct shell_call {
    HWND owner;
    std::string verb;
    std::string file;
    std::string parameters;
    bool has_directory;
    int show;
    ULONG mask;
};

struct menu_call {
    std::vector<std::pair<UINT, std::string>> items;
    UINT flags;
    HWND owner;
};

struct device_request {
    DWORD code;
    std::string input;
    DWORD output_size;
    bool output_zeroed;
};

// What the fakes were asked and what they answer.
struct fake_system {
    std::vector<message_box_call> message_boxes;
    std::vector<shell_call> shell_starts;
    std::vector<menu_call> menus;
    // Drive number -> its 512-byte IDENTIFY block.
    std::map<int, std::string> drives;
    std::set<int> drives_without_smart;
    std::set<int> drives_failing_identify;
    std::vector<std::string> opened_paths;
    std::vector<DWORD> open_flags;  // access, share, disposition of the first open
    std::multiset<HANDLE> open_handles;
    std::vector<device_request> requests;
    // When set, every key reports this as the size of its largest value.
    DWORD reported_largest_data = 0;
};

// The fakes are plain function pointers and reach the test's state only through this pointer. It
// is null outside the lifetime of a fake_system_calls.
inline fake_system*& current_fake() {
    static fake_system* fake = nullptr;
    return fake;
}

// Turns a drive number into a fake handle, so drive 3 becomes 0x1003; drive_number reverses this.
// The 0x1000 offset keeps drive 0 clear of a null handle.
inline HANDLE drive_handle(int number) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x1000 + number)); }

inline int drive_number(HANDLE handle) { return static_cast<int>(reinterpret_cast<INT_PTR>(handle) - 0x1000); }

inline HANDLE WINAPI fake_open(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                               DWORD, HANDLE) {
    fake_system& fake = *current_fake();
    fake.opened_paths.push_back(path);
    // Only the first open's flags are kept.
    if (fake.open_flags.empty()) fake.open_flags = {access, share, disposition};
    int number = -1;
    // A path not of the physical-drive form, or a drive with no block, fails as a missing device
    // would, but its path is still recorded.
    if (std::sscanf(path, "\\\\.\\PhysicalDrive%d", &number) != 1 || !fake.drives.count(number))
        return INVALID_HANDLE_VALUE;
    fake.open_handles.insert(drive_handle(number));
    return drive_handle(number);
}

// Closing an unknown or already closed handle fails. The multiset needs one close per open before
// it empties.
inline BOOL WINAPI fake_close(HANDLE handle) {
    fake_system& fake = *current_fake();
    const auto found = fake.open_handles.find(handle);
    if (found == fake.open_handles.end()) return FALSE;
    fake.open_handles.erase(found);
    return TRUE;
}

inline BOOL WINAPI fake_device_control(HANDLE handle, DWORD code, LPVOID input, DWORD input_size, LPVOID output,
                                       DWORD output_size, LPDWORD returned, LPOVERLAPPED) {
    fake_system& fake = *current_fake();
    auto* out = static_cast<unsigned char*>(output);
    bool zeroed = true;
    // This is checked before anything is written, so it shows whether the caller cleared the
    // buffer.
    for (DWORD i = 0; i < output_size; ++i) zeroed = zeroed && out[i] == 0;
    fake.requests.push_back({code, input ? std::string(static_cast<const char*>(input), input_size) : std::string(),
                             output_size, zeroed});
    const int number = drive_number(handle);
    // The version request writes nothing and succeeds unless the drive is in drives_without_smart.
    if (code == SMART_GET_VERSION) return !fake.drives_without_smart.count(number);
    // Any other control code fails, as does IDENTIFY for drives in drives_failing_identify.
    if (code != SMART_RCV_DRIVE_DATA || fake.drives_failing_identify.count(number)) return FALSE;
    const std::string& block = fake.drives.at(number);
    // The 512-byte block goes at offset 16, so the buffer must hold at least 528 bytes.
    if (output_size < 16 + block.size()) return FALSE;
    std::copy(block.begin(), block.end(), out + 16);
    *returned = static_cast<DWORD>(16 + block.size());
    return TRUE;
}

inline BOOL WINAPI fake_shell_execute(SHELLEXECUTEINFOA* info) {
    // Null strings become empty ones so that records compare, and only whether a directory was
    // given is kept.
    current_fake()->shell_starts.push_back(
        {info->hwnd, info->lpVerb ? info->lpVerb : "", info->lpFile ? info->lpFile : "",
         info->lpParameters ? info->lpParameters : "", info->lpDirectory != nullptr, info->nShow, info->fMask});
    return TRUE;
}

inline int WINAPI fake_message_box(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    current_fake()->message_boxes.push_back({owner, text, caption, type});
    // IDOK is returned as if the box had been dismissed, so nothing waits on input.
    return IDOK;
}

inline BOOL WINAPI fake_track_popup_menu(HMENU menu, UINT flags, int, int, int, HWND owner, const RECT*) {
    menu_call call{{}, flags, owner};
    // Each item's id and text are read by position from the real menu handle before the fake
    // returns.
    for (int index = 0; index < GetMenuItemCount(menu); ++index) {
        char text[64] = {};
        GetMenuStringA(menu, static_cast<UINT>(index), text, sizeof text, MF_BYPOSITION);
        call.items.emplace_back(GetMenuItemID(menu, index), text);
    }
    current_fake()->menus.push_back(call);
    return TRUE;
}

// The registry's answer, with the largest value's size replaced when the
// test asks for it.
inline LONG WINAPI fake_query_key_info(HKEY key, LPSTR class_name, LPDWORD class_length, LPDWORD reserved,
                                       LPDWORD sub_keys, LPDWORD longest_sub_key, LPDWORD longest_class,
                                       LPDWORD values, LPDWORD longest_value_name, LPDWORD largest_data,
                                       LPDWORD security_size, PFILETIME written) {
    const LONG result =
        RegQueryInfoKeyA(key, class_name, class_length, reserved, sub_keys, longest_sub_key, longest_class, values,
                         longest_value_name, largest_data, security_size, written);
    const DWORD reported = current_fake()->reported_largest_data;
    // The override applies only when the real call succeeds, the caller asked for the size and the
    // test set a non-zero value.
    if (result == ERROR_SUCCESS && largest_data && reported != 0) *largest_data = reported;
    return result;
}

// Swaps the fakes in for the test's lifetime.
class fake_system_calls {
public:
    // The current table is saved before the fakes replace it. On destruction it is restored and
    // the fake pointer cleared, so later code uses the real calls.
    fake_system_calls() : saved_(trelvane::system_calls()) {
        current_fake() = &fake_;
        // Aggregate assignment fills entry_points' members in declaration order.
        trelvane::system_calls() = {fake_open,        fake_device_control,   fake_close,         fake_shell_execute,
                                    fake_message_box, fake_track_popup_menu, fake_query_key_info};
    }
    ~fake_system_calls() {
        trelvane::system_calls() = saved_;
        current_fake() = nullptr;
    }
    fake_system_calls(const fake_system_calls&) = delete;
    fake_system_calls& operator=(const fake_system_calls&) = delete;

    fake_system& operator*() { return fake_; }
    fake_system* operator->() { return &fake_; }

private:
    trelvane::entry_points saved_;
    fake_system fake_;
};

inline std::vector<std::vector<std::string>> list_rows(HWND list) {
    std::vector<std::vector<std::string>> rows;
    const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        std::vector<std::string> cells;
        // Each cell of the four columns is read through the program's own list_cell_text, up to
        // 2048 characters.
        for (int column = 0; column < 4; ++column) cells.push_back(trelvane::list_cell_text(list, row, column, 2048));
        rows.push_back(cells);
    }
    return rows;
}

inline std::string clipboard_text() {
    std::string text;
    // Bracketed markers set a clipboard that could not be opened, or that holds no text, apart
    // from real contents.
    if (!OpenClipboard(nullptr)) return "<clipboard not open>";
    if (const HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const auto* bytes = static_cast<const char*>(GlobalLock(data))) {
            text = bytes;
            GlobalUnlock(data);
        }
    } else {
        text = "<no text>";
    }
    CloseClipboard();
    return text;
}

inline void put_clipboard_marker() {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // Seven bytes hold marker and its closing zero; SetClipboardData passes ownership of the block
    // to the clipboard.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 7);
    std::memcpy(GlobalLock(block), "marker", 7);
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
}

inline void pump_messages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A WM_QUIT is removed and dropped instead of ending the loop, so a posted quit does not
        // stop later messages from being handled.
        if (message.message == WM_QUIT) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// The window as WinMain makes it, without the registry and drive queries,
// and with the system calls faked.  Holds the shared-state lock throughout.
class main_window_test : public ::testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        // The class is registered before the window is made, and the window before its list.
        // List-view classes are initialised first so that the list control can be created.
        ASSERT_TRUE(trelvane::main_window::register_class(instance_));
        ASSERT_TRUE(window_.create(instance_));
        list_ = window_.create_drive_list();
        ASSERT_NE(list_, nullptr);
    }

    void add_rows(const std::vector<trelvane::drive_row>& rows) {
        for (const auto& row : rows) trelvane::insert_drive_row(list_, row);
    }

    void focus_row(int row) {
        LVITEMA item = {};
        // Only the focus bit is in the mask, so the selection stays as it was.
        item.stateMask = LVIS_FOCUSED;
        item.state = LVIS_FOCUSED;
        SendMessageA(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }

    // Members are built in this order and destroyed in reverse. The lock is taken before the fakes
    // go in and the window is made, and it is released only after the window and about dialog are
    // gone and the real calls restored. window_ refers to about_, so about_ is declared first.
    shared_state_lock lock_;
    fake_system_calls fake_;
    HINSTANCE instance_ = GetModuleHandleA(nullptr);
    trelvane::about_dialog about_{instance_};
    trelvane::main_window window_{about_};
    HWND list_ = nullptr;
};

}  // namespace trelvane_test
