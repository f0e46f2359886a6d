// trelvane.exe run for real under Wine, with a seeded registry: its drive
// list is read from the test's own process, and its Close button ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/test_paths.h"
#include "tests/trelvane/disk_class_key.h"
#include "tests/trelvane/trelvane_fixtures.h"

namespace {

using trelvane_test::add_disk_interface;

// A block of memory in another process, for list-view requests whose
// buffers must lie in the list's own process.
class remote_block {
public:
    // Commits read-write memory in the target process; address() is null when the allocation
    // fails, and callers check for that.
    remote_block(HANDLE process, SIZE_T size)
        : process_(process),
          address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
    // Releases the whole region. Copying is deleted so that no two objects free the same address.
    ~remote_block() {
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    remote_block(const remote_block&) = delete;
    remote_block& operator=(const remote_block&) = delete;

    char* address() const { return static_cast<char*>(address_); }

private:
    HANDLE process_;
    void* address_;
};

// A list cell of another process's list view.
std::string remote_cell(HANDLE process, HWND list, int row, int column) {
    constexpr int kTextCapacity = 256;
    // One block holds the LVITEMA followed by its 256-byte text buffer, so both pointers the list
    // uses are valid in its own process.
    remote_block block(process, sizeof(LVITEMA) + kTextCapacity);
    // Failures return bracketed markers, which show up in the compared rows instead of aborting
    // the test.
    if (!block.address()) return "<no remote memory>";
    LVITEMA item = {};
    item.iSubItem = column;
    // pszText holds a remote address. Only the list and the read below use it.
    item.pszText = block.address() + sizeof(LVITEMA);
    item.cchTextMax = kTextCapacity;
    if (!WriteProcessMemory(process, block.address(), &item, sizeof item, nullptr)) return "<not written>";
    // The list reads the item from the remote block and writes the text into it.
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(block.address()));
    char text[kTextCapacity] = {};
    // Reading one byte less than the buffer keeps the final zero, so the string ends even if the
    // list filled all 256 bytes.
    if (!ReadProcessMemory(process, item.pszText, text, sizeof text - 1, nullptr)) return "<not read>";
    return text;
}

std::vector<std::vector<std::string>> remote_rows(HANDLE process, HWND list) {
    std::vector<std::vector<std::string>> rows;
    const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < 4; ++column) cells.push_back(remote_cell(process, list, row, column));
        rows.push_back(cells);
    }
    return rows;
}

struct window_search {
    DWORD process_id;
    HWND found;
};

// Returning FALSE stops enumeration at the first top-level window of the given process whose class
// is trelvane.
BOOL CALLBACK match_main_window(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<window_search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char class_name[32] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    if (owner != search.process_id || std::string(class_name) != "trelvane") return TRUE;
    search.found = window;
    return FALSE;
}

// The program's main window once its list holds `rows` rows; null when that
// does not happen within half a minute.
HWND wait_for_list(DWORD process_id, int rows, HWND& list) {
    // 300 tries 100 ms apart make the half minute. A list with any other row count keeps the wait
    // going, so a list still filling is not taken as done.
    for (int tries = 0; tries < 300; ++tries) {
        window_search search = {process_id, nullptr};
        EnumWindows(match_main_window, reinterpret_cast<LPARAM>(&search));
        list = search.found ? GetDlgItem(search.found, 101) : nullptr;
        if (list && SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == rows) return search.found;
        Sleep(100);
    }
    return nullptr;
}

class TrelvaneProgram : public ::testing::Test {
protected:
    // lock_ is built with the fixture before SetUp runs, so seeding and clearing the registry key
    // both happen while the lock is held.
    void SetUp() override { SEED_DISK_CLASS_KEY_OR_SKIP(); }
    void TearDown() override { trelvane_test::clear_disk_class_key(); }

    trelvane_test::shared_state_lock lock_;
};

TEST_F(TrelvaneProgram, ListsTheSeededDrivesAndEndsWithZeroOnClose) {
    // Of three seeded interfaces, only a and c are expected in the list. Each expected row takes
    // its name, serial and revision from the Prod part, the serial part and the Rev part of the
    // path, with Prod's underscore shown as a space.
    add_disk_interface("a", "\\\\?\\USBSTOR#Disk&Ven_Velmora&Prod_Pellory_Pro&Rev_1234#ABC123XY&0#{x}", 1);
    add_disk_interface("b", "\\\\?\\SCSI#Disk&Ven_Other&Prod_Drive&Rev_1#SN1&0#{x}", 1);
    add_disk_interface("c", "\\\\?\\SCSI#Disk&Ven_Dorvik&Prod_WQM1604110RT&Rev_KA3C#SN_77&0#{x}", 0);

    const std::string program = fixtures::WindowsPath(TEST_TRELVANE_PROGRAM);
    // The path is quoted in case it holds spaces, and the command line goes in as writable
    // storage, which CreateProcessA requires.
    std::string command = "\"" + program + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << GetLastError();

    HWND list = nullptr;
    // Waiting for exactly two rows both finds the window and lets the list finish filling before
    // it is read.
    const HWND window = wait_for_list(process.dwProcessId, 2, list);
    EXPECT_NE(window, nullptr) << "no main window with two rows";
    if (window) {
        const std::vector<std::vector<std::string>> expected = {{"Pellory Pro", "ABC123XY", "1234", "Yes"},
                                                                {"WQM1604110RT", "SN_77", "KA3C", "Yes"}};
        EXPECT_EQ(remote_rows(process.hProcess, list), expected);
        SendMessageA(GetDlgItem(window, 103), BM_CLICK, 0, 0);  // "Close"
    } else {
        // Without a window, the process is killed with code 99 so that the exit-code check fails
        // instead of waiting on a process that never ends.
        TerminateProcess(process.hProcess, 99);
    }
    // Clicking Close must end the program with exit code 0.
    EXPECT_EQ(fixtures::WaitForExitCode(process), 0u);
}

}  // namespace
