/*
 * Drives an in-process main window, built by the shared fixture with faked system calls, through
 * its layout, list custom draw, clipboard copying, context menu, firmware-check command, closing
 * and about box. Most tests fill the list with rows, then send the window the WM_COMMAND,
 * WM_NOTIFY and WM_KEYUP messages that controls and keyboard would. They then inspect the list,
 * the real clipboard and the calls the fakes recorded. Clipboard checks start from a known marker
 * text so that copying nothing can be told apart from copying an empty string.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/trelvane/trelvane_fixtures.h"
#include "trelvane/browser.h"
#include "trelvane/drive_tables.h"

namespace trelvane {
namespace {

using trelvane_test::clipboard_text;
using trelvane_test::put_clipboard_marker;

std::string window_text(HWND window) {
    // A 256-byte buffer holds captions of up to 255 characters; longer text is cut off.
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

RECT child_rect(HWND parent, HWND child) {
    RECT rect = {};
    GetWindowRect(child, &rect);
    // GetWindowRect gives screen coordinates. Mapping the rectangle's two corners, passed as a
    // pair of POINTs, into the parent's client area lets child positions be compared with
    // GetClientRect values.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void hold_control_key(bool down) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    // SetKeyboardState changes the calling thread's key state without a real key press. Messages
    // sent afterwards on this thread see Ctrl down when the high bit 0x80 is set.
    keys[VK_CONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

class MainWindow : public trelvane_test::main_window_test {
protected:
    // Ctrl is released after every test so that a held key does not carry into the next test on
    // the same thread.
    void TearDown() override { hold_control_key(false); }

    void add_sample_rows() {
        add_rows({{"WQ1601223AB", "SER1", "XX9Z", "Yes"}, {"Pellory Pro", "SER2", "KA3C", "Yes"}});
    }

    // Acts as though the button or menu item with this id were chosen; the high word 0 is the
    // notification code.
    void command(int id) { SendMessageA(window_.window(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    void notify(NMHDR& header) {
        header.hwndFrom = list_;
        // 101 is the list's control id, as the layout test checks, so the window treats the
        // notification as coming from its list.
        header.idFrom = 101;
        SendMessageA(window_.window(), WM_NOTIFY, 101, reinterpret_cast<LPARAM>(&header));
    }

    LRESULT custom_draw(DWORD stage, int row, int column, NMLVCUSTOMDRAW& draw) {
        draw = {};
        draw.nmcd.hdr.hwndFrom = list_;
        draw.nmcd.hdr.idFrom = 101;
        draw.nmcd.hdr.code = NM_CUSTOMDRAW;
        draw.nmcd.dwDrawStage = stage;
        draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
        draw.iSubItem = column;
        // The sentinel colour goes into both text colours before sending. Any colour still equal
        // to kUntouched afterwards was not set by the handler.
        draw.clrText = kUntouched;
        draw.clrTextBk = kUntouched;
        return SendMessageA(window_.window(), WM_NOTIFY, 101, reinterpret_cast<LPARAM>(&draw));
    }

    static constexpr COLORREF kUntouched = RGB(1, 2, 3);
};

TEST_F(MainWindow, HasItsCaptionSizeButtonsAndColumns) {
    const HWND main = window_.window();
    EXPECT_EQ(window_text(main), "Trelvane  --  Serial Numbers are copied to clipboard");
    RECT outer = {};
    GetWindowRect(main, &outer);
    EXPECT_EQ(outer.right - outer.left, 480);
    EXPECT_EQ(outer.bottom - outer.top, 200);
    const LONG style = GetWindowLongA(main, GWL_STYLE);
    // Of the frame styles, only caption, system menu and minimize box are set: there is no sizing
    // border and no maximize box.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_MAXIMIZEBOX),
              WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_TRUE(IsWindowVisible(main));

    RECT client = {};
    GetClientRect(main, &client);
    const RECT list = child_rect(main, list_);
    EXPECT_EQ(GetDlgCtrlID(list_), 101);
    EXPECT_EQ(list.left, 10);
    EXPECT_EQ(list.top, 10);
    // The list fills the client area less a 10-pixel margin at the sides and top and 50 pixels at
    // the bottom. The buttons sit there, from 35 to 15 pixels above the bottom edge.
    EXPECT_EQ(list.right - list.left, client.right - 20);
    EXPECT_EQ(list.bottom - list.top, client.bottom - 60);
    EXPECT_TRUE(SendMessageA(list_, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);

    struct button {
        int id;
        const char* text;
        int x, width;
    } buttons[] = {{102, "Help-About", 20, 80},
                   {105, "New Firmware Check", client.right / 2 - 75, 160},
                   {103, "Close", client.right - 100, 80}};
    for (const button& b : buttons) {
        const HWND control = GetDlgItem(main, b.id);
        ASSERT_NE(control, nullptr) << b.text;
        EXPECT_EQ(window_text(control), b.text);
        const RECT rect = child_rect(main, control);
        EXPECT_EQ(rect.left, b.x) << b.text;
        EXPECT_EQ(rect.top, client.bottom - 35) << b.text;
        EXPECT_EQ(rect.right - rect.left, b.width) << b.text;
        EXPECT_EQ(rect.bottom - rect.top, 20) << b.text;
    }

    const char* titles[] = {"Drive Name", "Serial Number", "Revision", "Attached"};
    // The four column widths add up to 428 pixels.
    const int widths[] = {148, 120, 100, 60};
    for (int index = 0; index < 4; ++index) {
        char title[64] = {};
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = title;
        column.cchTextMax = sizeof title;
        ASSERT_TRUE(SendMessageA(list_, LVM_GETCOLUMNA, index, reinterpret_cast<LPARAM>(&column)));
        EXPECT_STREQ(title, titles[index]);
        EXPECT_EQ(column.cx, widths[index]);
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
    }
}

TEST_F(MainWindow, CustomDrawTintsOddRowsAndColoursNames) {
    const std::string model = update_models.front();
    add_rows({{model, "S0", "XX9Z", "Yes"},
              {model, "S1", current_revisions.front(), "Yes"},
              {"wq" + model.substr(2), "S2", "XX9Z", "Yes"},
              {"Pellory Pro", "S3", "XX9Z", "Yes"}});
    NMLVCUSTOMDRAW draw;
    // The prepaint reply asks for item notifications and each item reply asks for sub-item ones;
    // the name colour is set at the sub-item stage.
    EXPECT_EQ(custom_draw(CDDS_PREPAINT, 0, 0, draw), CDRF_NOTIFYITEMDRAW);

    // Row 0 pairs a listed model with XX9Z, row 1 with the current revision, row 2 lower-cases the
    // prefix and row 3 is a family name. Only row 0 is therefore red, matching name_colour's own
    // cases.
    const COLORREF names[] = {kRedName, kGreenName, kGreenName, kGreenName};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(custom_draw(CDDS_ITEMPREPAINT, row, 0, draw), CDRF_NOTIFYSUBITEMDRAW);
        // Odd rows get kOddRowBackground, while even rows keep the sentinel and so leave the
        // background to the list.
        EXPECT_EQ(draw.clrTextBk, row % 2 ? kOddRowBackground : kUntouched) << "row " << row;
        EXPECT_EQ(custom_draw(CDDS_ITEMPREPAINT | CDDS_SUBITEM, row, 0, draw), CDRF_DODEFAULT);
        EXPECT_EQ(draw.clrText, names[row]) << "row " << row;
        custom_draw(CDDS_ITEMPREPAINT | CDDS_SUBITEM, row, 2, draw);
        EXPECT_EQ(draw.clrText, kUntouched) << "other cells keep their colour";
    }
}

TEST_F(MainWindow, PaintsOddRowsWithTheTint) {
    add_rows({{"A", "S0", "R", "Yes"}, {"B", "S1", "R", "Yes"}, {"C", "S2", "R", "Yes"}});
    // Unlike the custom-draw test, this one paints for real; RDW_UPDATENOW forces the paint before
    // any pixel is read.
    RedrawWindow(list_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    const auto background = [&](int row) {
        RECT rect = {};
        // LVM_GETITEMRECT takes the part of the row to measure in rect.left; LVIR_BOUNDS asks for
        // the whole row.
        rect.left = LVIR_BOUNDS;
        SendMessageA(list_, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
        const HDC dc = GetDC(list_);
        // Inside the "Attached" column, right of its short text.
        const COLORREF colour = GetPixel(dc, rect.right - 4, (rect.top + rect.bottom) / 2);
        ReleaseDC(list_, dc);
        return colour;
    };
    // Of three rows, only the middle one, row 1, is odd.
    EXPECT_EQ(background(1), kOddRowBackground);
    EXPECT_NE(background(0), kOddRowBackground);
    EXPECT_NE(background(2), kOddRowBackground);
}

TEST_F(MainWindow, ControlCCopiesTheFocusedRow) {
    add_sample_rows();
    focus_row(1);
    const struct {
        HWND target;
        bool control;
        const char* expected;
    } cases[] = {
        {list_, false, "marker"},  // C alone
        {list_, true, "Model: Pellory Pro, Serial: SER2, Firmware: KA3C"},
        {window_.window(), true, "Model: Pellory Pro, Serial: SER2, Firmware: KA3C"},
    };
    for (const auto& c : cases) {
        put_clipboard_marker();
        hold_control_key(c.control);
        // Only WM_KEYUP is sent, so the copy must follow from the key-up alone.
        SendMessageA(c.target, WM_KEYUP, 'C', 0);
        EXPECT_EQ(clipboard_text(), c.expected);
    }
    EXPECT_TRUE(fake_->message_boxes.empty());
}

// With no row focused, all three routes are tried: Ctrl+C, right click and the copy command 104.
// None of them reaches the clipboard or the menu fake.
TEST_F(MainWindow, WithoutAFocusedRowCopiesNothingAndShowsNoMenu) {
    add_sample_rows();
    put_clipboard_marker();
    hold_control_key(true);
    SendMessageA(list_, WM_KEYUP, 'C', 0);
    NMHDR click = {};
    click.code = NM_RCLICK;
    notify(click);
    command(104);
    EXPECT_EQ(clipboard_text(), "marker");
    EXPECT_TRUE(fake_->menus.empty());
    EXPECT_TRUE(fake_->message_boxes.empty());
}

TEST_F(MainWindow, RightClickOnAFocusedRowOffersTheCopy) {
    add_sample_rows();
    focus_row(0);
    NMHDR click = {};
    click.code = NM_RCLICK;
    // The menu fake records items, owner and flags and returns at once, so no menu loop blocks the
    // test.
    notify(click);
    ASSERT_EQ(fake_->menus.size(), 1u);
    const trelvane_test::menu_call& menu = fake_->menus[0];
    const std::vector<std::pair<UINT, std::string>> items = {{104, "Copy to clipboard"}};
    EXPECT_EQ(menu.items, items);
    EXPECT_EQ(menu.owner, window_.window());
    EXPECT_TRUE(menu.flags & TPM_CENTERALIGN);

    put_clipboard_marker();
    // 104 is the menu item's id, so sending it plays the choice of that item.
    command(104);
    EXPECT_EQ(clipboard_text(), "Model: WQ1601223AB, Serial: SER1, Firmware: XX9Z");
}

TEST_F(MainWindow, ReportsAClipboardThatCannotBeOpened) {
    add_sample_rows();
    focus_row(0);
    HANDLE opened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A second thread opens the clipboard and keeps it open until released, so the window's own
    // attempt to open it fails.
    std::thread holder([&] {
        const bool open = OpenClipboard(nullptr);
        SetEvent(opened);
        WaitForSingleObject(release, INFINITE);
        if (open) CloseClipboard();
    });
    // Waiting for the opened event first makes sure the clipboard is held before the command. Both
    // events are manual-reset, so a wait after the signal still returns.
    WaitForSingleObject(opened, INFINITE);
    command(104);
    SetEvent(release);
    holder.join();
    CloseHandle(opened);
    CloseHandle(release);

    ASSERT_EQ(fake_->message_boxes.size(), 1u);
    const trelvane_test::message_box_call& box = fake_->message_boxes[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.text, "Error copying to clipboard.  Try again.");
    EXPECT_EQ(box.caption, "Trelvane");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
}

TEST_F(MainWindow, FirmwareCheckCopiesEverySerialAndOpensTheCheckPage) {
    add_sample_rows();
    command(105);
    // Each serial is followed by a newline, the last one included.
    EXPECT_EQ(clipboard_text(), "SER1\nSER2\n");

    ASSERT_EQ(fake_->shell_starts.size(), 1u);
    const trelvane_test::shell_call& start = fake_->shell_starts[0];
    EXPECT_EQ(start.owner, window_.window());
    EXPECT_EQ(start.verb, "open");
    // The registered full path, never a bare name searched for.
    EXPECT_EQ(start.file, registered_browser_path());
    // Finding ":\\" at index 1 means a drive letter starts the path, so the path is absolute.
    EXPECT_EQ(start.file.find(":\\"), 1u) << start.file;
    const std::string file_name = start.file.substr(start.file.rfind('\\') + 1);
    // The file name is compared case-insensitively in the invariant locale, since a registered
    // path may differ in letter case.
    EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, file_name.c_str(), -1, "iexplore.exe", -1),
              CSTR_EQUAL)
        << file_name;
    EXPECT_EQ(start.parameters, check_page_address());
    EXPECT_EQ(start.parameters.rfind("https://", 0), 0u);
    // substr from size - 15 takes the last 15 characters, the length of the expected ending.
    EXPECT_EQ(start.parameters.substr(start.parameters.size() - 15), "/rms_af_srl_chk");
    EXPECT_FALSE(start.has_directory);
    EXPECT_EQ(start.show, SW_SHOWNORMAL);
    EXPECT_EQ(start.mask, 0u);
}

TEST_F(MainWindow, FirmwareCheckWithAnEmptyListStillOpensThePage) {
    put_clipboard_marker();
    command(105);
    // With no rows, the marker is replaced by empty text and the page still opens.
    EXPECT_EQ(clipboard_text(), "");
    EXPECT_EQ(fake_->shell_starts.size(), 1u);
}

TEST_F(MainWindow, FirmwareCheckCopiesSerialsBeyondTwoKilobytes) {
    std::string expected;
    // Each line is 14 + 4 + 1 = 19 characters, so 150 rows make 2850 bytes, past 2048; the
    // ASSERT_GT guards that arithmetic.
    for (int row = 0; row < 150; ++row) {
        const std::string serial = "SERIAL-NUMBER-" + std::to_string(1000 + row);
        add_rows({{"M", serial, "R", "Yes"}});
        expected += serial + "\n";
    }
    ASSERT_GT(expected.size(), 2048u);
    command(105);
    EXPECT_EQ(clipboard_text(), expected);
}

TEST_F(MainWindow, CloseButtonAndCloseBoxPostQuit) {
    command(103);
    MSG message;
    // The Close button posts quit code 0 and leaves the window open. WM_CLOSE also destroys the
    // window and clears window_'s handle.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_TRUE(IsWindow(window_.window()));

    const HWND main = window_.window();
    SendMessageA(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(window_.window(), nullptr);
}

TEST_F(MainWindow, HelpAboutOpensOneAboutWindow) {
    command(102);
    const HWND about = about_.window();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(window_text(about), "About Trelvane");
    // A second Help-About reuses the open about window instead of making another.
    command(102);
    EXPECT_EQ(about_.window(), about);
}

}  // namespace
}  // namespace trelvane
